/*
 * Starts a built program in a child process and gathers what it prints and how it ends.
 * StartProgram makes three pipes and forks; StartChild puts the descriptors, limits and user in
 * place and becomes the program. The parent keeps the read ends in a RunningProgram, which goes to
 * FinishProgram once, since that closes them and reaps the child. Until then nothing drains the
 * pipes, so a program that prints more than they hold waits.
 */
#include "testing/program.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

namespace tagstamp {
namespace {

constexpr auto kGiveUpAfter = std::chrono::seconds(60);

// Only calls that are safe between fork and exec.
[[noreturn]] void StartChild(char* const* argv, const ProgramOptions& options,
                             int stdinRead, int stdoutWrite, int stderrWrite) {
  // setsid comes first: only a session leader can take a controlling terminal with TIOCSCTTY.
  if (options.terminal >= 0) {
    ::setsid();
    ::ioctl(options.terminal, TIOCSCTTY, 0);
    ::dup2(options.terminal, 0);
    ::dup2(options.terminal, 1);
  } else {
    // dup2 clears close-on-exec on the copy, so a pipe end made with O_CLOEXEC still reaches the
    // program as descriptor 0, 1 or 2.
    switch (options.in) {
      case Stdin::kNull:
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        break;
      case Stdin::kClosed:
        ::close(0);
        break;
      case Stdin::kBytes:
        ::dup2(stdinRead, 0);
        break;
      case Stdin::kFile:
        ::dup2(::open(options.stdinFile.c_str(), O_RDONLY), 0);
        break;
    }
    // A write to /dev/full fails with ENOSPC, which stands in for a full disk.
    switch (options.out) {
      case Stdout::kPipe:
        ::dup2(stdoutWrite, 1);
        break;
      case Stdout::kClosed:
        ::close(1);
        break;
      case Stdout::kFull:
        ::dup2(::open("/dev/full", O_WRONLY), 1);
        break;
      case Stdout::kFile:
        ::dup2(::open(options.stdoutFile.c_str(), O_WRONLY | O_APPEND), 1);
        break;
    }
  }
  if (options.stderrClosed) {
    ::close(2);
  } else if (options.stderrTo >= 0) {
    ::dup2(options.stderrTo, 2);
  } else {
    ::dup2(stderrWrite, 2);
  }
  // Every other descriptor goes, so that only the ones above are the
  // program's.
  for (int fd = 3; fd < 1024; ++fd) {
    ::close(fd);
  }
  if (options.addressSpaceLimit) {
    const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  if (options.fileSizeLimit) {
    const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The order matters: once setuid has given up root, setgroups and setgid would be refused.
  if (options.user) {
    ::setgroups(0, nullptr);
    ::setgid(static_cast<gid_t>(*options.user));
    ::setuid(static_cast<uid_t>(*options.user));
  }
  // An ignored signal stays ignored across execve, and StartProgram ignores SIGPIPE before it
  // forks.
  if (options.defaultSigpipe) {
    ::signal(SIGPIPE, SIG_DFL);
  }
  ::execve(argv[0], argv, environ);
  ::_exit(127);
}

}  // namespace

std::string ConverterPath() { return TAGSTAMP_BINARY; }
std::string CheckerPath() { return TAGSTAMP_CHECK_BINARY; }
std::string ExporterPath() { return TAGSTAMP_EXPORT_BINARY; }

// Tries each directory of PATH in turn. An empty entry means the current directory: with "/a::/b",
// jq is looked for as /a/jq, ./jq and /b/jq.
std::optional<std::string> FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string directory(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    const std::string candidate =
        (directory.empty() ? "." : directory) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string MissingTool(const std::string& tool) {
  const std::string reason =
      tool + " is not installed (scripts/install-test-tools installs it)";
  const char* required = std::getenv("TAGSTAMP_REQUIRE_TOOLS");
  // Set but empty counts as not set.
  if (required != nullptr && *required != '\0') {
    ADD_FAILURE() << reason << ", and TAGSTAMP_REQUIRE_TOOLS asks for it";
  }
  return reason;
}

RunningProgram StartProgram(const std::vector<std::string>& args,
                            const ProgramOptions& options) {
  RunningProgram program;
  std::vector<std::string> argStore;
  argStore.push_back(options.program.empty() ? ConverterPath()
                                             : options.program);
  argStore.insert(argStore.end(), args.begin(), args.end());
  // The pointers are taken once argStore has its last element, as growing it could move the
  // strings. All this is done before the fork, so the child need not allocate.
  std::vector<char*> argv;
  for (std::string& arg : argStore) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // O_CLOEXEC keeps these ends out of other programs the test starts; a write end held there would
  // put off the end of file that FinishProgram waits for.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return program;
  }
  // A program killed by SIGPIPE would otherwise take the test with it.
  ::signal(SIGPIPE, SIG_IGN);
  // A child whose execve fails exits with 127, so a missing binary shows in exitStatus and not as
  // a failed start. The parent then closes its copies of the child's ends, or it would never see
  // the output end.
  const pid_t pid = ::fork();
  if (pid == 0) {
    StartChild(argv.data(), options, inPipe[0], outPipe[1], errPipe[1]);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (pid > 0 && options.in == Stdin::kBytes) {
    const std::string& bytes = options.stdinBytes;
    EXPECT_EQ(::write(inPipe[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  ::close(inPipe[1]);
  // The returned pid stays -1, which FinishProgram answers with an untouched RunResult.
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return program;
  }
  program.pid = pid;
  program.stdoutFd = outPipe[0];
  program.stderrFd = errPipe[0];
  return program;
}

RunResult FinishProgram(const RunningProgram& program) {
  RunResult result;
  if (program.pid < 0) {
    return result;
  }
  // One deadline covers both the reading and the wait for the end.
  const auto deadline = std::chrono::steady_clock::now() + kGiveUpAfter;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now())
        .count();
  };
  pollfd fds[2] = {{program.stdoutFd, POLLIN, 0},
                   {program.stderrFd, POLLIN, 0}};
  std::string* into[2] = {&result.stdoutBytes, &result.stderrBytes};
  // Both pipes are read as data comes: draining one first could leave the program blocked on the
  // other when that is full, and neither side would go on.
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && left() > 0) {
    if (::poll(fds, 2, static_cast<int>(left())) <= 0) {
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed write end sets POLLHUP without being asked for, so any event leads to a read,
      // which then gives 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char chunk[65536];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll passes over negative descriptors, and the loop ends when both are -1.
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  rusage usage{};
  // A program may close its output and run on, so its end is polled for against the same deadline.
  // wait4 gives the usage of this child alone, where getrusage would mix in earlier ones.
  for (;;) {
    const pid_t ended = ::wait4(program.pid, &status, WNOHANG, &usage);
    if (ended == program.pid || (ended < 0 && errno != EINTR)) {
      break;
    }
    if (left() <= 0) {
      result.timedOut = true;
      ::kill(program.pid, SIGKILL);
      ::wait4(program.pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A pipe is still open here only when the deadline passed before its end of file.
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) {
      ::close(fd.fd);
    }
  }
  result.peakKib = usage.ru_maxrss;
  // A program killed at the deadline has signal SIGKILL and keeps exitStatus -1.
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

RunResult RunProgram(const std::vector<std::string>& args,
                     const ProgramOptions& options) {
  return FinishProgram(StartProgram(args, options));
}

}  // namespace tagstamp
