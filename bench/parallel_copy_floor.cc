// The floor for the exporter with N jobs: N threads, each reading its N-th
// of the source and writing its N-th of as many bytes as the export holds,
// 64 KiB at a time, at its place in the output; the same file system work
// as the exporter's jobs, none of its own. OUTPUT - is standard output, as it
// is already open (a regular file, for the writes at a place).
//   tagstamp_parallel_copy_floor THREADS SOURCE OUTPUT BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr long long kBlock = 64 * 1024;

// Reads [begin, end) of `in` and writes [at, at + bytes) of `out`.
bool Copy(int in, long long begin, long long end, int out, long long at,
          long long bytes) {
  std::vector<char> block(kBlock, 'x');
  for (long long offset = begin; offset < end; offset += kBlock) {
    const long long size = end - offset < kBlock ? end - offset : kBlock;
    if (::pread(in, block.data(), static_cast<std::size_t>(size), offset) < 0) {
      return false;
    }
  }
  for (long long offset = at; offset < at + bytes; offset += kBlock) {
    const long long size =
        at + bytes - offset < kBlock ? at + bytes - offset : kBlock;
    if (::pwrite(out, block.data(), static_cast<std::size_t>(size), offset) !=
        size) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s THREADS SOURCE OUTPUT BYTES\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int in = ::open(argv[2], O_RDONLY);
  const std::string_view name = argv[3];
  const int out =
      name == "-" ? 1 : ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat info {};
  if (threads < 1 || in < 0 || out < 0 || ::fstat(in, &info) != 0) {
    std::perror("open");
    return 1;
  }
  const long long size = info.st_size;
  const long long bytes = std::atoll(argv[4]);
  std::vector<std::thread> running;
  std::vector<char> done(static_cast<std::size_t>(threads), 0);
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&, i] {
      const long long begin = size * i / threads;
      const long long end = size * (i + 1) / threads;
      const long long at = bytes * i / threads;
      const long long next = bytes * (i + 1) / threads;
      done[static_cast<std::size_t>(i)] =
          Copy(in, begin, end, out, at, next - at);
    });
  }
  bool every = true;
  for (int i = 0; i < threads; ++i) {
    running[static_cast<std::size_t>(i)].join();
    every = every && done[static_cast<std::size_t>(i)] != 0;
  }
  ::close(in);
  return every && ::close(out) == 0 ? 0 : 1;
}
