// The least a converter bound to 512-byte buffers can do for the same work:
// read the source twice, 512 bytes at a time, and write as many bytes as the
// real output holds, 512 at a time.
//   tagstamp_floor SOURCE OUTPUT OUTPUT_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBuffer = 512;

bool ReadThrough(const char* name) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) {
    return false;
  }
  char buffer[kBuffer];
  while (::read(fd, buffer, kBuffer) > 0) {
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    return 2;
  }
  if (!ReadThrough(argv[1]) || !ReadThrough(argv[1])) {
    return 1;
  }
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    return 1;
  }
  char buffer[kBuffer];
  std::memset(buffer, 'x', kBuffer);
  unsigned long long left = std::strtoull(argv[3], nullptr, 10);
  while (left > 0) {
    const std::size_t size = left < kBuffer ? left : kBuffer;
    if (::write(fd, buffer, size) != static_cast<ssize_t>(size)) {
      return 1;
    }
    left -= size;
  }
  return ::close(fd) == 0 ? 0 : 1;
}
