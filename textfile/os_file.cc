#include "textfile/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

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
  identity->isRegular = S_ISREG(info.st_mode);
}

// Opens without waiting: a FIFO with no writer, or a device that waits for a
// carrier, would otherwise hold the open for ever. Once open, the descriptor
// blocks again as any other.
OsResult OpenWithoutWaiting(const std::string& path, int flags) {
  const OsResult opened = Retry([&] {
    return ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (opened.error != 0) {
    return opened;
  }
  const int fd = static_cast<int>(opened.value);
  // Of the flags F_SETFL changes, O_NONBLOCK is the only one that was set.
  if (::fcntl(fd, F_SETFL, 0) < 0) {
    const int error = errno;
    ::close(fd);
    return OsResult{-1, error};
  }
  return opened;
}

OsFiles theRealFiles;
OsFiles* current = nullptr;

}  // namespace

static_assert(kCurrentDirectory == AT_FDCWD);

OsResult OsFiles::OpenReadOnly(const std::string& path) {
  return OpenWithoutWaiting(path, O_RDONLY);
}

OsResult OsFiles::OpenWriteOnly(const std::string& path) {
  return OpenWithoutWaiting(path, O_WRONLY);
}

OsResult OsFiles::CreateFile(const std::string& path) {
  return Retry([&] {
    return ::open(path.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  });
}

OsResult OsFiles::Read(int fd, char* data, std::size_t size) {
  return Retry([&] { return ::read(fd, data, size); });
}

OsResult OsFiles::ReadAt(int fd, char* data, std::size_t size,
                         std::int64_t offset) {
  return Retry(
      [&] { return ::pread(fd, data, size, static_cast<off_t>(offset)); });
}

OsResult OsFiles::SeekTo(int fd, std::int64_t offset) {
  return Retry(
      [&] { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET); });
}

OsResult OsFiles::Write(int fd, const char* data, std::size_t size) {
  return Retry([&] { return ::write(fd, data, size); });
}

OsResult OsFiles::CutToZero(int fd) {
  const OsResult cut = Retry([&] { return ::ftruncate(fd, 0); });
  // What ftruncate refuses as invalid (a pipe, a terminal, a device) has
  // nothing to cut.
  return cut.error == EINVAL ? OsResult{} : cut;
}

OsResult OsFiles::Close(int fd) {
  // A close that a signal interrupts has still released the descriptor on
  // Linux, so it is not repeated.
  if (::close(fd) != 0 && errno != EINTR) {
    return OsResult{-1, errno};
  }
  return OsResult{};
}

OsResult OsFiles::Identify(int fd, FileIdentity* identity) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return OsResult{-1, errno};
  }
  Describe(info, identity);
  return OsResult{};
}

OsResult OsFiles::IdentifyPath(const std::string& path,
                               FileIdentity* identity) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return OsResult{-1, errno};
  }
  Describe(info, identity);
  return OsResult{};
}

OsResult OsFiles::OpenToStream(const std::string& path) {
  return Retry(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
}

OsResult OsFiles::ReadWouldWait(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  const OsResult ready = Retry([&] { return ::poll(&wanted, 1, 0); });
  if (ready.error != 0) {
    return ready;
  }
  return OsResult{ready.value == 0 ? 1 : 0, 0};
}

OsResult OsFiles::Rename(int fromDirectory, const std::string& from,
                         int toDirectory, const std::string& to) {
  return Retry([&] {
    return ::renameat(fromDirectory, from.c_str(), toDirectory, to.c_str());
  });
}

OsResult OsFiles::Remove(int directory, const std::string& name) {
  return Retry([&] { return ::unlinkat(directory, name.c_str(), 0); });
}

OsResult OsFiles::SetPermissions(int fd, std::uint32_t permissions) {
  return Retry([&] { return ::fchmod(fd, static_cast<mode_t>(permissions)); });
}

OsResult OsFiles::SetOwner(int fd, std::uint32_t owner, std::uint32_t group) {
  return Retry([&] {
    return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
  });
}

namespace {

void DescribeStatus(const struct stat& info, FileStatus* status) {
  Describe(info, &status->identity);
  status->kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
                 : S_ISDIR(info.st_mode) ? FileKind::kDirectory
                 : S_ISLNK(info.st_mode) ? FileKind::kSymbolicLink
                                         : FileKind::kOther;
  status->links = static_cast<std::uint64_t>(info.st_nlink);
  status->mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  status->owner = static_cast<std::uint32_t>(info.st_uid);
  status->group = static_cast<std::uint32_t>(info.st_gid);
  status->size = static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

OsResult OsFiles::StatusOf(const std::string& path, bool followLinks,
                           FileStatus* status) {
  struct stat info {};
  const int got =
      followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (got != 0) {
    return OsResult{-1, errno};
  }
  DescribeStatus(info, status);
  return OsResult{};
}

OsResult OsFiles::StatusOfOpen(int fd, FileStatus* status) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return OsResult{-1, errno};
  }
  DescribeStatus(info, status);
  return OsResult{};
}

OsResult OsFiles::ResolvePath(const std::string& path, std::string* resolved) {
  char* full = ::realpath(path.c_str(), nullptr);
  if (full == nullptr) {
    return OsResult{-1, errno};
  }
  *resolved = full;
  std::free(full);
  return OsResult{};
}

OsResult OsFiles::CreatePrivateFile(int directory, const std::string& name) {
  return Retry([&] {
    return ::openat(directory, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  });
}

namespace {

// The name through which a process reaches its descriptor fd.
std::string ProcessFdPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

OsResult OsFiles::CreateUnnamedFile(int directory) {
  const OsResult made = Retry([&] {
    return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  });
  if (made.error != 0) {
    return made;
  }
  // Without /proc, a name could be given only with a privilege the user may
  // lack; better a named file from the start than one that cannot be kept.
  struct stat info {};
  if (::stat(ProcessFdPath(static_cast<int>(made.value)).c_str(), &info) != 0) {
    ::close(static_cast<int>(made.value));
    return OsResult{-1, EOPNOTSUPP};
  }
  return made;
}

OsResult OsFiles::LinkUnnamed(int fd, int directory, const std::string& name) {
  return Retry([&] {
    return ::linkat(AT_FDCWD, ProcessFdPath(fd).c_str(), directory,
                    name.c_str(), AT_SYMLINK_FOLLOW);
  });
}

OsResult OsFiles::CreateScratchFile(const std::string& directory) {
  const OsResult made = Retry([&] {
    return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  });
  if (made.error != EOPNOTSUPP && made.error != EISDIR &&
      made.error != EINVAL) {
    return made;
  }
  std::string pattern = directory + "/.tagstamp-XXXXXX";
  const OsResult named =
      Retry([&] { return ::mkostemp(pattern.data(), O_CLOEXEC); });
  if (named.error == 0) {
    ::unlink(pattern.c_str());
  }
  return named;
}

OsResult OsFiles::MakeDirectory(const std::string& path) {
  return Retry([&] { return ::mkdir(path.c_str(), 0777); });
}

OsResult OsFiles::CreationMask() {
  // There is no call that only reads the mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return OsResult{static_cast<std::int64_t>(mask), 0};
}

OsResult OsFiles::EffectiveUser() {
  return OsResult{static_cast<std::int64_t>(::geteuid()), 0};
}

OsResult OsFiles::OpenDirectory(int directory, const std::string& name) {
  return Retry([&] {
    return ::openat(directory, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  });
}

OsResult OsFiles::IdentifyEntry(int directory, const std::string& name,
                                FileIdentity* identity) {
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, 0) != 0) {
    return OsResult{-1, errno};
  }
  Describe(info, identity);
  return OsResult{};
}

OsResult OsFiles::ListDirectory(
    int directory, const std::function<void(std::string_view name)>& visit) {
  // A handle for looking up is no handle for reading: the listing opens the
  // directory itself for reading (the current one by its name, which takes
  // two calls fewer).
  DIR* listing = nullptr;
  if (directory == kCurrentDirectory) {
    listing = ::opendir(".");
  } else {
    const OsResult opened = Retry([&] {
      return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (opened.error != 0) {
      return opened;
    }
    listing = ::fdopendir(static_cast<int>(opened.value));
    if (listing == nullptr) {
      const int error = errno;
      ::close(static_cast<int>(opened.value));
      return OsResult{-1, error};
    }
  }
  if (listing == nullptr) {
    return OsResult{-1, errno};
  }
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      visit(name);
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  return OsResult{error == 0 ? 0 : -1, error};
}

OsFiles& Os() { return current != nullptr ? *current : theRealFiles; }

OsFiles* ReplaceOs(OsFiles* files) {
  OsFiles* before = &Os();
  current = files;
  return before;
}

OsResult WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const OsResult written = Os().Write(fd, bytes.data(), bytes.size());
    if (written.error != 0) {
      return written;
    }
    if (written.value <= 0) {
      return OsResult{-1, ENOSPC};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written.value));
  }
  return OsResult{};
}

void OnKeyboardInterrupt(void (*note)(int signal)) {
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // A system call that the signal interrupts goes on: the break is acted on
  // between steps, never inside one.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

namespace {

void Ignore(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(signal, &ignore, nullptr);
}

}  // namespace

void IgnoreSignalsOfFailedWrites() {
  Ignore(SIGPIPE);
  IgnoreFileSizeLimitSignal();
}

void IgnoreFileSizeLimitSignal() { Ignore(SIGXFSZ); }

std::string SystemReason(int error) { return std::strerror(error); }

std::string WhyNotReadable(const std::string& path) {
  const OsResult opened = Os().OpenReadOnly(path);
  if (opened.error != 0) {
    return SystemReason(opened.error);
  }
  const int fd = static_cast<int>(opened.value);
  struct stat info {};
  std::string reason;
  if (::fstat(fd, &info) != 0) {
    reason = SystemReason(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = SystemReason(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
  }
  (void)Os().Close(fd);
  return reason;
}

namespace {

// The files RemoveOnSignal removes, kept where a signal handler can read
// them: each one's directory handle and name. `used` is set last and
// cleared first, so that a handler never reads a name half written.
struct FileToRemove {
  volatile sig_atomic_t used = 0;
  int directory = kCurrentDirectory;
  char name[NAME_MAX + 1] = {};
};
FileToRemove filesToRemove[kMostFilesRemovedOnSignal];
int filesRemoved = 0;
// The actions of the signals before, put back when no file is left.
struct sigaction removingBefore[NSIG] = {};
bool removingSet[NSIG] = {};

// Whether the default action of `signal` ends the program. SIGKILL and
// SIGSTOP cannot be caught; the rest of those left out stop the program,
// continue it, or are ignored.
bool EndsTheProgram(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

void RemoveAndEnd(int signal) {
  RemoveBeforeEnd();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void HandleEndingSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = RemoveAndEnd;
  // Numbers that the C library keeps for itself, or that name no signal,
  // are refused by sigaction, and passed over.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!EndsTheProgram(signal) ||
        ::sigaction(signal, nullptr, &removingBefore[signal]) != 0) {
      continue;
    }
    // A signal that the caller of the program ignores stays ignored: it
    // cannot end the program.
    if (removingBefore[signal].sa_handler != SIG_IGN) {
      removingSet[signal] = ::sigaction(signal, &action, nullptr) == 0;
    }
  }
}

void PutBackEndingSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (removingSet[signal]) {
      ::sigaction(signal, &removingBefore[signal], nullptr);
      removingSet[signal] = false;
    }
  }
}

}  // namespace

bool RemoveOnSignal(int directory, const std::string& name) {
  if (name.empty() || name.size() > NAME_MAX ||
      filesRemoved == kMostFilesRemovedOnSignal) {
    return false;
  }
  for (FileToRemove& file : filesToRemove) {
    if (file.used == 0) {
      file.directory = directory;
      name.copy(file.name, name.size());
      file.name[name.size()] = '\0';
      file.used = 1;
      break;
    }
  }
  if (filesRemoved++ == 0) {
    HandleEndingSignals();
  }
  return true;
}

void StopRemovingOnSignal(int directory, const std::string& name) {
  for (FileToRemove& file : filesToRemove) {
    if (file.used != 0 && file.directory == directory && name == file.name) {
      file.used = 0;
      if (--filesRemoved == 0) {
        PutBackEndingSignals();
      }
      return;
    }
  }
}

namespace {
sigset_t maskBeforeHold;
}  // namespace

void HoldEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (EndsTheProgram(signal)) {
      // Numbers that name no signal are refused, and passed over.
      (void)sigaddset(&ending, signal);
    }
  }
  ::pthread_sigmask(SIG_BLOCK, &ending, &maskBeforeHold);
}

void ReleaseEndingSignals() {
  ::pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

void RemoveBeforeEnd() {
  for (const FileToRemove& file : filesToRemove) {
    if (file.used != 0) {
      ::unlinkat(file.directory, file.name, 0);
    }
  }
}

int KeepStandardDescriptorsOpen() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    closed |= 1 << fd;
    // The lowest free number is this one, as the ones below it are open.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return closed;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void DiscardPendingInput(int fd) {
  if (IsTerminal(fd)) {
    ::tcflush(fd, TCIFLUSH);
  }
}

namespace {

// The terminal's mode while EnterKeyMode has changed it, for the handler that
// puts it back when a signal ends the program during the wait.
termios savedMode{};
int savedModeFd = -1;
// The signals whose default action ends the program and that can still come
// (the keyboard sends none while ISIG is off; SIGINT is the break's own and
// is only noted).
constexpr int kEndingSignals[] = {SIGHUP,  SIGTERM, SIGQUIT,
                                  SIGALRM, SIGUSR1, SIGUSR2};

struct sigaction actionsBefore[std::size(kEndingSignals)] = {};

void RestoreModeAndEnd(int signal) {
  ::tcsetattr(savedModeFd, TCSANOW, &savedMode);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void EnterKeyMode(int fd) {
  if (::tcgetattr(fd, &savedMode) != 0) {
    return;
  }
  savedModeFd = fd;
  struct sigaction restore {};
  restore.sa_handler = RestoreModeAndEnd;
  sigemptyset(&restore.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &restore, &actionsBefore[i]);
  }
  termios keys = savedMode;
  // Without ISIG, Ctrl-C and Ctrl-\ are keys like any other rather than
  // signals that the wait would swallow or die of.
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &keys);
}

void LeaveKeyMode() {
  if (savedModeFd < 0) {
    return;
  }
  ::tcsetattr(savedModeFd, TCSANOW, &savedMode);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &actionsBefore[i], nullptr);
  }
  savedModeFd = -1;
}

void ReadKey(int fd) {
  char key = 0;
  Retry([&] { return ::read(fd, &key, 1); });
}

void PauseMilliseconds(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace tagstamp
