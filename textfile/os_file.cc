#include "textfile/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tagstamp {
namespace {

// Runs a call again while a signal interrupts it: a keyboard interrupt is
// acted on between steps, never inside one.
template <typename Call>
OsResult Retry(Call call) {
  for (;;) {
    const auto value = call();
    if (value >= 0) {
      return OsResult{static_cast<std::int64_t>(value), 0};
    }
    if (errno != EINTR) {
      return OsResult{-1, errno};
    }
  }
}

void Describe(const struct stat& info, FileIdentity* identity) {
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->inode = static_cast<std::uint64_t>(info.st_ino);
  identity->isDirectory = S_ISDIR(info.st_mode);
  identity->isRegular = S_ISREG(info.st_mode);
}

class PosixFiles final : public OsFiles {
 public:
  OsResult OpenReadOnly(const std::string& path) override {
    return Retry(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  }

  OsResult OpenWriteOnly(const std::string& path) override {
    return Retry(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
  }

  OsResult CreateFile(const std::string& path) override {
    return Retry([&] {
      return ::open(path.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    });
  }

  OsResult Read(int fd, char* data, std::size_t size) override {
    return Retry([&] { return ::read(fd, data, size); });
  }

  OsResult Write(int fd, const char* data, std::size_t size) override {
    return Retry([&] { return ::write(fd, data, size); });
  }

  OsResult CutToZero(int fd) override {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      return OsResult{-1, errno};
    }
    if (!S_ISREG(info.st_mode)) {
      return OsResult{};
    }
    return Retry([&] { return ::ftruncate(fd, 0); });
  }

  OsResult Close(int fd) override {
    // A close that a signal interrupts has still released the descriptor on
    // Linux, so it is not repeated.
    if (::close(fd) != 0 && errno != EINTR) {
      return OsResult{-1, errno};
    }
    return OsResult{};
  }

  OsResult Identify(int fd, FileIdentity* identity) override {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      return OsResult{-1, errno};
    }
    Describe(info, identity);
    return OsResult{};
  }

  OsResult IdentifyPath(const std::string& path,
                        FileIdentity* identity) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      return OsResult{-1, errno};
    }
    Describe(info, identity);
    return OsResult{};
  }

  OsResult ListDirectory(const std::string& path,
                         std::vector<std::string>* names) override {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) {
      return OsResult{-1, errno};
    }
    std::vector<std::string> found;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        found.push_back(name);
      }
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0) {
      return OsResult{-1, error};
    }
    *names = std::move(found);
    return OsResult{};
  }
};

PosixFiles& ThePosixFiles() {
  static PosixFiles files;
  return files;
}

OsFiles* current = nullptr;

}  // namespace

OsFiles& PosixOs() { return ThePosixFiles(); }

OsFiles& Os() { return current != nullptr ? *current : ThePosixFiles(); }

OsFiles* ReplaceOs(OsFiles* files) {
  OsFiles* before = &Os();
  current = files;
  return before;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void DiscardPendingInput(int fd) {
  if (IsTerminal(fd)) {
    ::tcflush(fd, TCIFLUSH);
  }
}

void WaitForKey(int fd) {
  termios saved{};
  const bool haveMode = ::tcgetattr(fd, &saved) == 0;
  if (haveMode) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
  }
  char key = 0;
  Retry([&] { return ::read(fd, &key, 1); });
  if (haveMode) {
    ::tcsetattr(fd, TCSANOW, &saved);
  }
}

void PauseMilliseconds(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace tagstamp
