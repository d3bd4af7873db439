#include "run/main_sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "testing/program.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using Files = std::map<std::string, std::string>;

const std::string kIniError = "ERROR:  Could not find INI file ";
const std::string kSourceError = "ERROR:  Could not find Source file ";
const std::string kCreated = "Creating File for Output\r\n";
const std::string kSettings = "Id,1,8,N\r\n";

using EndToEnd = TempDirTest;

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  Files before;
  std::string console;
  Files after;
};

TEST_F(EndToEnd, ErrorLinesAndWhatIsLeftOnDisk) {
  const std::string longIni(45, 'S');
  const std::string longSource(42, 'M');
  const RunCase kCases[] = {
      {"no settings file", {}, {}, kIniError + "TAGSTAMP.INI\r\n", {}},
      {"no settings file, output still created",
       {"in.txt", "out.txt"},
       {{"IN.TXT", "R\r\n"}},
       kIniError + "TAGSTAMP.INI\r\n",
       {{"IN.TXT", "R\r\n"}, {"OUT.TXT", kCreated}}},
      {"empty settings file",
       {"IN.TXT"},
       {{"TAGSTAMP.INI", ""}, {"IN.TXT", "R\r\n"}},
       kIniError + "TAGSTAMP.INI\r\n",
       {{"TAGSTAMP.INI", ""}, {"IN.TXT", "R\r\n"}}},
      {"empty command line",
       {},
       {{"TAGSTAMP.INI", kSettings}},
       kSourceError + "\r\n",
       {{"TAGSTAMP.INI", kSettings}}},
      {"missing source",
       {"in.txt", "out.txt"},
       {{"TAGSTAMP.INI", kSettings}},
       kSourceError + "IN.TXT\r\n",
       {{"TAGSTAMP.INI", kSettings}, {"OUT.TXT", kCreated}}},
      {"settings name of 49 wraps",
       {"IN.TXT", "OUT.TXT", longIni + ".INI"},
       {{longIni + ".INI", ""}},
       kIniError + "\r\n" + longIni + ".INI\r\n",
       {{longIni + ".INI", ""}, {"OUT.TXT", kCreated}}},
      {"settings name of 48 fits",
       {"IN.TXT", "OUT.TXT", longIni.substr(1) + ".INI"},
       {{longIni.substr(1) + ".INI", ""}},
       kIniError + longIni.substr(1) + ".INI\r\n",
       {{longIni.substr(1) + ".INI", ""}, {"OUT.TXT", kCreated}}},
      {"source name of 46 wraps",
       {longSource + ".TXT"},
       {{"TAGSTAMP.INI", kSettings}},
       kSourceError + "\r\n" + longSource + ".TXT\r\n",
       {{"TAGSTAMP.INI", kSettings}}},
      {"all rejected settings still convert",
       {"IN.TXT", "OUT.TXT"},
       {{"TAGSTAMP.INI", "bad\r\n"}, {"IN.TXT", "R\r\nbody\r\n"}},
       "",
       {{"TAGSTAMP.INI", "bad\r\n"},
        {"IN.TXT", "R\r\nbody\r\n"},
        {"OUT.TXT", "Message content:-\r\nbody\r\n"}}},
      {"no output name: converts to nothing",
       {"IN.TXT"},
       {{"TAGSTAMP.INI", kSettings}, {"IN.TXT", "R\r\n"}},
       "",
       {{"TAGSTAMP.INI", kSettings}, {"IN.TXT", "R\r\n"}}},
  };
  for (const RunCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
      std::filesystem::remove_all(entry.path());
    }
    for (const auto& [file, bytes] : c.before) {
      WriteBytes(file, bytes);
    }
    const RunResult run = RunProgram(c.args);
    EXPECT_EQ(run.stdoutBytes, c.console);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AllFiles(Dir()), c.after);
  }
}

TEST_F(EndToEnd, AConsoleThatCannotBeWrittenIsNoCrash) {
  for (const Stdout out : {Stdout::kClosed, Stdout::kFull}) {
    ProgramOptions options;
    options.out = out;
    const RunResult run = RunProgram({"IN.TXT"}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST_F(EndToEnd, AClosedPipeIsNoCrash) {
  const RunningProgram program = StartProgram({"IN.TXT"});
  ::close(program.stdoutFd);
  RunningProgram closed = program;
  closed.stdoutFd = -1;
  const RunResult run = FinishProgram(closed);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
}

// Where in the kernel the program waits: "wait_for_partner" in the open of a
// FIFO, "pipe_read" (or "anon_pipe_read", by kernel version) in a read.
std::string WaitChannel(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(in, where);
  return where;
}

long long BytesRead(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return -1;
}

bool WaitFor(int pid, const std::string& where, long long readAtLeast = 0) {
  for (int i = 0; i < 1000; ++i) {
    const std::string now = WaitChannel(pid);
    if ((now == where || now == "anon_" + where) &&
        BytesRead(pid) >= readAtLeast) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Opens the FIFO's write end once the program waits for it.
int FeedFifo(int pid) {
  EXPECT_TRUE(WaitFor(pid, "wait_for_partner"));
  return ::open("IN.TXT", O_WRONLY);
}

void Feed(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

TEST_F(EndToEnd, BreakClosesChannelsKeepingWhatWasWritten) {
  WriteBytes("TAGSTAMP.INI", kSettings);
  ASSERT_EQ(::mkfifo("IN.TXT", 0600), 0);
  const RunningProgram program = StartProgram({"IN.TXT", "OUT.TXT"});
  // The probe of the source name.
  ::close(FeedFifo(program.pid));
  // The count of its lines.
  int fd = FeedFifo(program.pid);
  Feed(fd, "R1\r\nbody\r\n");
  ::close(fd);
  // The conversion: the record line goes through, then a break is noted
  // while the program waits for the body, and acted on after that step.
  fd = FeedFifo(program.pid);
  ASSERT_TRUE(WaitFor(program.pid, "pipe_read"));
  const long long before = BytesRead(program.pid);
  Feed(fd, "R1\r\n");
  ASSERT_TRUE(WaitFor(program.pid, "pipe_read", before + 4));
  ::kill(program.pid, SIGINT);
  Feed(fd, "body\r\n");
  ::close(fd);
  const RunResult run = FinishProgram(program);
  EXPECT_EQ(run.stdoutBytes, "*Break*");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadBytes("OUT.TXT"), "Id R1\r\n");
}

}  // namespace
}  // namespace tagstamp
