// The exporter's summary and its progress line: said on a terminal, or
// with --summary; the progress line only on a terminal, only for a run that
// goes on for seconds, and cleared before any other line.
#include "export/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

using namespace std::chrono_literals;

const std::string kSep(37, '-');
const std::string kMessage = "R001 A\r\nbody\r\n" + kSep + "\r\n";

TEST(BytesOfTotal, OneUnitThatSuitsTheLarger) {
  struct Case {
    std::uint64_t bytes;
    std::int64_t total;
    const char* shown;
  };
  const Case kCases[] = {
      {0, 0, "0 of 0 B"},
      {999, -1, "999 B"},
      {1000, -1, "1 kB"},
      {1500, 2500000, "0 of 2 MB"},
      {350000000, 800000000, "350 of 800 MB"},
      {999999999, 1000000000, "1.0 of 1.0 GB"},
      {1200000000, 5000000000, "1.2 of 5.0 GB"},
      {6000000000000, -1, "6.0 TB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(BytesOfTotal(c.bytes, c.total), c.shown);
  }
}

class Summary : public FreshDirectoryTest {
 protected:
  void SetUp() override {
    FreshDirectoryTest::SetUp();
    WriteBytes("S.INI", "Id,1,4,N\r\n");
    WriteBytes("M.TXT", kMessage + kMessage);
    WriteBytes("LF.TXT", "R002\nbody\n");
    WriteBytes("BAD.TXT", "R003 \xFF\r\n");
  }
};

TEST_F(Summary, AtTheEndWhenAskedFor) {
  ProgramOptions options;
  options.program = ExporterPath();
  const std::vector<std::string> args = {"-s",     "S.INI",   "M.TXT",
                                         "LF.TXT", "BAD.TXT", "M.TXT"};
  const std::string kSaid =
      "tagstamp-export: LF.TXT: its lines end in LF alone, so tagstamp reads "
      "it as one line; convert it with 'unix2dos LF.TXT' (Debian's dos2unix "
      "package) or \"sed -i 's/\\r*$/\\r/' LF.TXT\", or give --newline=lf\n"
      "tagstamp-export: BAD.TXT:1: byte 0xFF at column 6 is not UTF-8; name "
      "the code page with --encoding, for example --encoding=CP437\n";
  EXPECT_EQ(RunProgram(args, options).stderrBytes, kSaid);
  std::vector<std::string> asked = args;
  asked.insert(asked.begin(), "--summary");
  const RunResult run = RunProgram(asked, options);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.stderrBytes,
            kSaid +
                "tagstamp-export: summary: 4 sources (1 not exported), 5 "
                "messages, 1 source with warnings, 0 problems\n");
}

// A pseudo-terminal for the program's standard error.
struct Terminal {
  int master = -1;
  int slave = -1;

  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
      slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Terminal() {
    ::close(slave);
    ::close(master);
  }
  // What the program has shown so far.
  std::string Shown() const {
    std::string shown;
    char chunk[256];
    for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;) {
      shown.append(chunk, static_cast<std::size_t>(got));
    }
    return shown;
  }
};

// A run that waits for its source for seconds shows how far it has got on
// the terminal, clears that before the summary, and draws nothing of it on
// a pipe.
TEST_F(Summary, TheProgressLineOfALongRunOnATerminal) {
  Terminal terminal;
  ASSERT_GE(terminal.slave, 0);
  const std::string kFirst = kMessage;
  const std::string kSecond = kMessage + "R002 B\r\n";
  for (const bool onTerminal : {true, false}) {
    SCOPED_TRACE(onTerminal ? "terminal" : "pipe");
    ASSERT_EQ(::mkfifo("FIFO", 0600), 0);
    ProgramOptions options;
    options.program = ExporterPath();
    options.stderrTo = onTerminal ? terminal.slave : -1;
    const RunningProgram running =
        StartProgram({"-s", "S.INI", "FIFO"}, options);
    const int fifo = ::open("FIFO", O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, kFirst.data(), kFirst.size()),
              static_cast<ssize_t>(kFirst.size()));
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(::write(fifo, kSecond.data(), kSecond.size()),
              static_cast<ssize_t>(kSecond.size()));
    ::close(fifo);
    const RunResult run = FinishProgram(running);
    ::unlink("FIFO");
    EXPECT_EQ(run.exitStatus, 0);
    if (!onTerminal) {
      EXPECT_EQ(run.stderrBytes, "");
      continue;
    }
    const std::string line = "tagstamp-export: 0 of 1 source done, " +
                             std::to_string(kFirst.size() + kSecond.size()) +
                             " B read";
    // The terminal shows each LF as CR LF.
    EXPECT_EQ(terminal.Shown(),
              "\r" + line + "\r" + std::string(line.size(), ' ') +
                  "\rtagstamp-export: summary: 1 source, 3 messages, 0 "
                  "sources with warnings, 0 problems\r\n");
  }
}

}  // namespace
}  // namespace tagstamp
