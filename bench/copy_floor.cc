// The floor for the exporter: reads the source once and writes as many bytes
// as the export holds, both 64 KiB at a time. No exporter can take less.
// OUTPUT - is standard output, as it is already open.
//   tagstamp_copy_floor SOURCE OUTPUT BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT BYTES\n", argv[0]);
    return 2;
  }
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<char> block(kBlock, 'x');
  const int in = ::open(argv[1], O_RDONLY);
  const std::string_view name = argv[2];
  const int out =
      name == "-" ? 1 : ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  while (::read(in, block.data(), kBlock) > 0) {
  }
  long long left = std::atoll(argv[3]);
  while (left > 0) {
    const std::size_t size = left < static_cast<long long>(kBlock)
                                 ? static_cast<std::size_t>(left)
                                 : kBlock;
    if (::write(out, block.data(), size) != static_cast<ssize_t>(size)) {
      std::perror("write");
      return 1;
    }
    left -= static_cast<long long>(size);
  }
  ::close(in);
  return ::close(out) == 0 ? 0 : 1;
}
