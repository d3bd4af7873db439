// The keyboard break through the built converter: a run stopped between two
// steps, "*Break*" on the console and never in a file, every channel closed
// with what was written kept, and at a terminal the prompt that any key
// ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

using namespace std::chrono_literals;

const std::string kSep(37, '-');
const std::string kPrompt = "Hit any key to return to system";

// A source long enough that the run is still converting when the test acts
// on it, and the output it converts to.
std::string WriteLongSource() {
  const std::string sourceBlock =
      "HD000417 K.OKAFOR\r\nThe printer jams.  \r\n" + kSep + "\r\n";
  const std::string outputBlock =
      "Id HD000417  Who K.OKAFOR\r\nMessage content:-\r\nThe printer "
      "jams.\r\n" +
      kSep + "\r\n";
  constexpr int kBlocks = 400'000;
  std::string source;
  std::string output;
  source.reserve(sourceBlock.size() * kBlocks);
  output.reserve(outputBlock.size() * kBlocks);
  for (int i = 0; i < kBlocks; ++i) {
    source += sourceBlock;
    output += outputBlock;
  }
  WriteBytes("TAGSTAMP.INI", "Id,1,8,N\r\nWho,10,8,N\r\n");
  WriteBytes("IN.TXT", source);
  return output;
}

// True once the conversion has handed its first buffer to OUT.TXT.
bool WaitForConversion() {
  for (auto waited = 0ms; waited < 60s; waited += 1ms) {
    std::error_code error;
    if (std::filesystem::file_size("OUT.TXT", error) >= 512 && !error) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// The output of a broken run is what the whole run writes, cut after some
// step: a whole line (a record that fits, a caption, a copied line), or,
// in a record written field by field, a field or the gap after it.
void ExpectCutAfterAStep(const std::string& whole) {
  const std::string got = ReadBytes("OUT.TXT").value_or("");
  EXPECT_GE(got.size(), 512u);
  EXPECT_LT(got.size(), whole.size());
  EXPECT_TRUE(whole.compare(0, got.size(), got) == 0)
      << "the output is not the start of the whole output";
  EXPECT_TRUE(got.ends_with("\r\n") || got.ends_with("Id HD000417") ||
              got.ends_with("Id HD000417  ") || got.ends_with("Who K.OKAFOR"))
      << "the output ends inside a step: " << got.substr(got.size() - 20);
  EXPECT_EQ(got.find("*Break*"), std::string::npos);
}

using Break = FreshDirectoryTest;

TEST_F(Break, StopsBetweenStepsKeepingWhatWasWritten) {
  const std::string whole = WriteLongSource();
  struct Case {
    const char* name;
    Stdin in;
    Stdout out;
    std::string console;
  };
  // With standard input and output closed, the text goes nowhere, and above
  // all not into a file that took the console's number.
  const Case kCases[] = {
      {"console on a pipe", Stdin::kNull, Stdout::kPipe, "*Break*"},
      {"standard input and output closed", Stdin::kClosed, Stdout::kClosed, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("OUT.TXT");
    ProgramOptions options;
    options.in = c.in;
    options.out = c.out;
    const RunningProgram program = StartProgram({"in.txt", "out.txt"}, options);
    ASSERT_TRUE(WaitForConversion());
    // Held still, so that the break is surely noted before the run ends.
    ::kill(program.pid, SIGSTOP);
    ::kill(program.pid, SIGINT);
    ::kill(program.pid, SIGCONT);
    const RunResult run = FinishProgram(program);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stdoutBytes, c.console);
    ExpectCutAfterAStep(whole);
  }
}

// A pseudo-terminal for the program's standard input and output.
struct Terminal {
  int master = -1;
  int slave = -1;

  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
      slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
  }
  ~Terminal() {
    ::close(slave);
    ::close(master);
  }
  // Reads what the program has shown, waiting until `text` is among it.
  bool WaitToShow(const std::string& text) {
    std::string shown;
    for (auto waited = 0ms; waited < 60s; waited += 5ms) {
      char chunk[256];
      const ssize_t got = ::read(master, chunk, sizeof chunk);
      if (got > 0) {
        shown.append(chunk, static_cast<std::size_t>(got));
      }
      if (shown.find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void Type(const std::string& keys) const {
    EXPECT_EQ(::write(master, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }
};

bool HasEnded(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

TEST_F(Break, AtTheTerminalAnyKeyEndsThePromptAndTheModeComesBack) {
  const std::string whole = WriteLongSource();
  struct Case {
    const char* name;
    std::string key;
    // Sent instead of a key, when set.
    int signal = 0;
  };
  // Ctrl-C and Ctrl-\ are keys like any other while the prompt waits; a
  // signal that ends the program there still puts the terminal back.
  const Case kCases[] = {
      {"a letter", "x"},
      {"Ctrl-C", "\x03"},
      {"Ctrl-\\", "\x1c"},
      {"SIGTERM while waiting", "", SIGTERM},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("OUT.TXT");
    Terminal terminal;
    ASSERT_GE(terminal.slave, 0);
    ::fcntl(terminal.master, F_SETFL, O_NONBLOCK);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal.slave, &before), 0);
    ProgramOptions options;
    options.terminal = terminal.slave;
    const RunningProgram program = StartProgram({"in.txt", "out.txt"}, options);
    ASSERT_TRUE(WaitForConversion());
    // Ctrl-C at the keyboard.
    terminal.Type("\x03");
    ASSERT_TRUE(terminal.WaitToShow(kPrompt));
    // Keys pressed during the prompt's pause are dropped, so the key is
    // pressed again until the program takes one.
    for (auto waited = 0ms; waited < 10s && !HasEnded(program.pid);
         waited += 100ms) {
      if (c.signal != 0) {
        ::kill(program.pid, c.signal);
      } else {
        terminal.Type(c.key);
      }
      std::this_thread::sleep_for(100ms);
    }
    const RunResult run = FinishProgram(program);
    if (c.signal != 0) {
      EXPECT_EQ(run.signal, c.signal);
    } else {
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.exitStatus, 0);
    }
    EXPECT_FALSE(run.timedOut);
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal.slave, &after), 0);
    EXPECT_TRUE(SameMode(before, after))
        << "the terminal's mode was not put back";
    ExpectCutAfterAStep(whole);
  }
}

}  // namespace
}  // namespace tagstamp
