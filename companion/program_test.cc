#include "companion/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

// What a program says on a pipe of its own.
class Said {
 public:
  Said() { EXPECT_EQ(::pipe2(ends, O_NONBLOCK), 0); }
  ~Said() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int Fd() const { return ends[1]; }
  std::string Text() const {
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int ends[2] = {-1, -1};
};

// Memory exhausted ends the run with one word, and the status says whether
// any output was written before.
TEST(Program, MemoryExhaustedGivesTwoBeforeAnyOutputAndOneAfter) {
  for (const bool begun : {false, true}) {
    SCOPED_TRACE(begun ? "after some output" : "before any output");
    Said said;
    const Program program("prog", said.Fd());
    const int status = program.Run([&]() -> int {
      if (begun) {
        program.WorkBegun();
      }
      throw std::bad_alloc();
    });
    EXPECT_EQ(status, begun ? kExitTrouble : kExitCannotRun);
    EXPECT_EQ(said.Text(), "prog: memory exhausted\n");
  }
  Said said;
  const Program program("prog", said.Fd());
  EXPECT_EQ(program.Run([] { return kExitSuccess; }), kExitSuccess);
  EXPECT_EQ(said.Text(), "");
}

#if !defined(TAGSTAMP_SANITIZED)
using ProgramMemory = FreshDirectoryTest;

// From the address-space limit at which a companion can be loaded at all up
// to the one at which it runs through, every run either does what it does
// without a limit or says "memory exhausted" with status 2: none aborts,
// and none takes a directory it could not read for want of memory for one
// without the file looked for.

TEST_F(ProgramMemory, TooLittleMemoryIsSaidAtEveryLimit) {
  // Lower-case names, which the programs find only by reading the directory.
  WriteBytes("s.ini", "Id,1,4,N\r\n");
  WriteBytes("tagstamp.ini", "Id,1,4,N\r\n");
  WriteBytes("m.txt", "R001 x\r\nbody\r\n");
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const Case kCases[] = {
      {"checker", CheckerPath(), {"s.ini", "m.txt"}},
      {"exporter", ExporterPath(), {"m.txt"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.program = c.program;
    const std::string name =
        c.program.substr(c.program.rfind('/') + 1) + ": memory exhausted\n";
    const RunResult unlimited = RunProgram(c.args, options);
    int exhausted = 0;
    bool started = false;
    bool through = false;
    for (std::uint64_t kib = 1024; kib < 64 * 1024 && !through; kib += 16) {
      options.addressSpaceLimit = kib * 1024;
      const RunResult run = RunProgram(c.args, options);
      SCOPED_TRACE(std::to_string(kib) + " KiB: " + run.stderrBytes);
      // Below some limit the kernel cannot map the program (it ends it with
      // SIGSEGV, without a word), then the loader cannot map a library.
      if (!started && ((run.signal != 0 && run.stderrBytes.empty()) ||
                       (run.exitStatus == 127 &&
                        !run.stderrBytes.starts_with("tagstamp")))) {
        continue;
      }
      started = true;
      ASSERT_EQ(run.signal, 0);
      through = run.exitStatus == unlimited.exitStatus &&
                run.stdoutBytes == unlimited.stdoutBytes &&
                run.stderrBytes == unlimited.stderrBytes;
      if (!through) {
        ASSERT_EQ(run.exitStatus, 2);
        ASSERT_EQ(run.stderrBytes, name);
        ++exhausted;
      }
    }
    EXPECT_TRUE(through);
    EXPECT_GT(exhausted, 0);
  }
}
#endif

}  // namespace
}  // namespace tagstamp
