// Tests only: a fresh temporary directory per test, byte helpers, a scripted
// OsFiles for refusals a real disk will not give on demand, and a way to run
// the built program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "textfile/os_file.h"

namespace tagstamp {

// Makes a fresh directory (mkdtemp), enters it, and removes it after; closes
// every channel, clears LastError and puts back the POSIX OsFiles.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path before_;
};

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::optional<std::string> ReadBytes(const std::filesystem::path& path);
// Every regular file below dir, by its path relative to dir, with its bytes.
std::map<std::string, std::string> AllFiles(const std::filesystem::path& dir);

// Passes every call to the POSIX files, except those a test scripts to fail.
// An error of 0 means "do not fail"; a refusal is an errno value.
class ScriptedOs : public OsFiles {
 public:
  ScriptedOs();
  ~ScriptedOs() override;

  int openReadOnlyError = 0;
  int openWriteOnlyError = 0;
  int createError = 0;
  int readError = 0;
  // Reads that succeed before readError takes effect.
  int readsBeforeFailure = 0;
  // Fails writes to descriptors other than standard output.
  int writeError = 0;
  // When set, a file write hands over at most this many bytes per call.
  std::optional<std::size_t> writeLimit;
  // Writes that succeed before writeError or writeLimit take effect.
  int writesBeforeFailure = 0;
  int cutError = 0;
  int closeError = 0;
  // Standard output is caught here instead of written; consoleError fails it.
  std::string console;
  int consoleError = 0;
  std::vector<std::string> readOnlyOpens;
  // Called with the path before each open for reading, to change the file
  // between one open and the next.
  std::function<void(const std::string& path)> beforeOpenReadOnly;
  // Bytes handed over by successful reads.
  std::int64_t bytesRead = 0;

  OsResult OpenReadOnly(const std::string& path) override;
  OsResult OpenWriteOnly(const std::string& path) override;
  OsResult CreateFile(const std::string& path) override;
  OsResult Read(int fd, char* data, std::size_t size) override;
  OsResult Write(int fd, const char* data, std::size_t size) override;
  OsResult CutToZero(int fd) override;
  OsResult Close(int fd) override;
  OsResult Identify(int fd, FileIdentity* identity) override;
  OsResult IdentifyPath(const std::string& path,
                        FileIdentity* identity) override;
  OsResult ListDirectory(const std::string& path,
                         std::vector<std::string>* names) override;

 private:
  OsFiles* before_;
};

// How a test wants the program's standard output set up.
enum class Stdout : std::uint8_t { kPipe, kClosed, kFull };

struct RunResult {
  std::string stdoutBytes;
  int exitStatus = -1;
  // Set when the program was ended by a signal.
  int signal = 0;
  // The peak resident memory of the program, in KiB.
  long peakKib = 0;
};

// Runs the built tagstamp in the current directory with the arguments given,
// standard input from /dev/null.
RunResult RunProgram(const std::vector<std::string>& args,
                     Stdout out = Stdout::kPipe);

// The same in two halves, for tests that act on the program while it runs.
struct RunningProgram {
  int pid = -1;
  // The read end of its standard output, when that is a pipe.
  int stdoutFd = -1;
};
RunningProgram StartProgram(const std::vector<std::string>& args,
                            Stdout out = Stdout::kPipe);
RunResult FinishProgram(const RunningProgram& program);

// The path of the built tagstamp.
std::string ProgramPath();

}  // namespace tagstamp
