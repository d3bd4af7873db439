// Tests only: runs a built program of the project in the current directory,
// with its standard descriptors and resource limits set up as a test asks,
// and collects what it printed, how it ended and its peak memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tagstamp {

// kBytes: a pipe that holds `stdinBytes` (at most a pipe's worth) and is
// then closed. kFile: the file `stdinFile`, and for standard output the file
// `stdoutFile` opened to append to it, as a shell's < and >> do.
enum class Stdin : std::uint8_t { kNull, kClosed, kBytes, kFile };
enum class Stdout : std::uint8_t { kPipe, kClosed, kFull, kFile };

struct ProgramOptions {
  // Empty: the built tagstamp.
  std::string program;
  Stdin in = Stdin::kNull;
  std::string stdinBytes;
  std::string stdinFile;
  Stdout out = Stdout::kPipe;
  std::string stdoutFile;
  // Standard error closed: stderrBytes then stays empty.
  bool stderrClosed = false;
  // A descriptor the program gets as its standard error instead of the
  // pipe (the slave side of a pseudo-terminal, say): stderrBytes then stays
  // empty.
  int stderrTo = -1;
  // Limits set in the child before it starts the program (setrlimit), so
  // that the test process itself is never limited. In bytes.
  std::optional<std::uint64_t> addressSpaceLimit;
  std::optional<std::uint64_t> fileSizeLimit;
  // The user (and group) the program runs as, set in the child after the
  // limits: the tests run as root, where permissions never refuse.
  std::optional<std::uint32_t> user;
  // SIGPIPE as a shell leaves it for its commands (default), rather than
  // ignored as the test process ignores it.
  bool defaultSigpipe = false;
  // A terminal (the slave side of a pseudo-terminal): the program gets a
  // session of its own with it as its controlling terminal, on standard
  // input and output. `in` and `out` are then not used.
  int terminal = -1;
};

struct RunResult {
  std::string stdoutBytes;
  std::string stderrBytes;
  int exitStatus = -1;
  // Set when the program was ended by a signal.
  int signal = 0;
  // The peak resident memory of the program, in KiB.
  long peakKib = 0;
  // The program had not ended after a minute, and was killed.
  bool timedOut = false;
};

struct RunningProgram {
  int pid = -1;
  // The read ends of its standard output (when a pipe) and standard error.
  int stdoutFd = -1;
  int stderrFd = -1;
};

RunningProgram StartProgram(const std::vector<std::string>& args,
                            const ProgramOptions& options = {});
// Reads what the program prints until it ends, and waits for it.
RunResult FinishProgram(const RunningProgram& program);
RunResult RunProgram(const std::vector<std::string>& args,
                     const ProgramOptions& options = {});

// The built programs.
std::string ConverterPath();
std::string CheckerPath();
std::string ExporterPath();

// The path of a tool found on PATH (jq, sqlite3, ...), or nothing.
std::optional<std::string> FindTool(const std::string& name);

// The reason a test gives for skipping itself when `tool` is missing. When
// TAGSTAMP_REQUIRE_TOOLS is set, as CI sets it (it installs every tool), the
// missing tool is a failure of the test as well.
std::string MissingTool(const std::string& tool);

}  // namespace tagstamp
