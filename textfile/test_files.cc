#include "textfile/test_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/error.h"
#include "base/interrupt.h"
#include "textfile/channel.h"

extern char** environ;

namespace tagstamp {

void TempDirTest::SetUp() {
  before_ = std::filesystem::current_path();
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tagstamp-test-XXXXXX")
          .string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
  (void)CloseAllChannels();
  ClearLastError();
  LowerBreak();
  ReplaceOs(nullptr);
  std::filesystem::current_path(before_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::optional<std::string> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> AllFiles(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), dir).string()] =
          ReadBytes(entry.path()).value_or("");
    }
  }
  return files;
}

ScriptedOs::ScriptedOs() : before_(ReplaceOs(this)) {}

ScriptedOs::~ScriptedOs() { ReplaceOs(before_); }

namespace {

OsResult Refused(int error) { return OsResult{-1, error}; }

}  // namespace

OsResult ScriptedOs::OpenReadOnly(const std::string& path) {
  readOnlyOpens.push_back(path);
  if (beforeOpenReadOnly) {
    beforeOpenReadOnly(path);
  }
  if (openReadOnlyError != 0) {
    return Refused(openReadOnlyError);
  }
  return PosixOs().OpenReadOnly(path);
}

OsResult ScriptedOs::OpenWriteOnly(const std::string& path) {
  if (openWriteOnlyError != 0) {
    return Refused(openWriteOnlyError);
  }
  return PosixOs().OpenWriteOnly(path);
}

OsResult ScriptedOs::CreateFile(const std::string& path) {
  if (createError != 0) {
    return Refused(createError);
  }
  return PosixOs().CreateFile(path);
}

OsResult ScriptedOs::Read(int fd, char* data, std::size_t size) {
  if (readsBeforeFailure > 0) {
    --readsBeforeFailure;
  } else if (readError != 0) {
    return Refused(readError);
  }
  const OsResult read = PosixOs().Read(fd, data, size);
  bytesRead += std::max<std::int64_t>(read.value, 0);
  return read;
}

OsResult ScriptedOs::Write(int fd, const char* data, std::size_t size) {
  if (fd == 1) {
    if (consoleError != 0) {
      return Refused(consoleError);
    }
    console.append(data, size);
    return OsResult{static_cast<std::int64_t>(size), 0};
  }
  if (writesBeforeFailure > 0) {
    --writesBeforeFailure;
    return PosixOs().Write(fd, data, size);
  }
  if (writeError != 0) {
    return Refused(writeError);
  }
  if (writeLimit && size > *writeLimit) {
    size = *writeLimit;
  }
  return PosixOs().Write(fd, data, size);
}

OsResult ScriptedOs::CutToZero(int fd) {
  if (cutError != 0) {
    return Refused(cutError);
  }
  return PosixOs().CutToZero(fd);
}

OsResult ScriptedOs::Close(int fd) {
  const OsResult closed = PosixOs().Close(fd);
  if (closeError != 0) {
    return Refused(closeError);
  }
  return closed;
}

OsResult ScriptedOs::Identify(int fd, FileIdentity* identity) {
  return PosixOs().Identify(fd, identity);
}

OsResult ScriptedOs::IdentifyPath(const std::string& path,
                                  FileIdentity* identity) {
  return PosixOs().IdentifyPath(path, identity);
}

OsResult ScriptedOs::ListDirectory(const std::string& path,
                                   std::vector<std::string>* names) {
  return PosixOs().ListDirectory(path, names);
}

std::string ProgramPath() { return TAGSTAMP_BINARY; }

RunningProgram StartProgram(const std::vector<std::string>& args, Stdout out) {
  RunningProgram program;
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  switch (out) {
    case Stdout::kPipe:
      if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return program;
      }
      posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
      break;
    case Stdout::kClosed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Stdout::kFull:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
  }
  std::vector<std::string> argStore;
  argStore.push_back(ProgramPath());
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStore) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out == Stdout::kPipe) {
    ::close(pipeFds[1]);
  }
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    if (out == Stdout::kPipe) {
      ::close(pipeFds[0]);
    }
    return program;
  }
  program.pid = pid;
  program.stdoutFd = pipeFds[0];
  return program;
}

RunResult FinishProgram(const RunningProgram& program) {
  RunResult result;
  if (program.pid < 0) {
    return result;
  }
  if (program.stdoutFd >= 0) {
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(program.stdoutFd, chunk, sizeof chunk);
      if (got > 0) {
        result.stdoutBytes.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(program.stdoutFd);
  }
  int status = 0;
  struct rusage usage = {};
  while (::wait4(program.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peakKib = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

RunResult RunProgram(const std::vector<std::string>& args, Stdout out) {
  return FinishProgram(StartProgram(args, out));
}

}  // namespace tagstamp
