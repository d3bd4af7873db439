// The built converter against hostile setups: odd names and file types, a
// file-size limit, too little memory, closed standard descriptors. Whatever
// the setup, the run ends with exit status 0, the console shows only what the
// program's rules say, the source is never changed, and nothing is written
// but the output that was named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

using Files = std::map<std::string, std::string>;

const std::string kSep(37, '-');
const std::string kIniError = "ERROR:  Could not find INI file ";
const std::string kSourceError = "ERROR:  Could not find Source file ";
const std::string kCreated = "Creating File for Output\r\n";
const std::string kSettings = "Id,1,8,N\r\nWho,10,9,Y\r\n";
constexpr int kMessages = 30;

std::string Number(int i) {
  return "HD" + std::to_string(1'000'000 + i).substr(1);
}

// Thirty messages, and what the settings above make of them (about 3 KB,
// so that a limit can fall inside the output).
std::string Source() {
  std::string text;
  for (int i = 0; i < kMessages; ++i) {
    text += Number(i) + " K.OKAFOR\r\nline " + std::to_string(i) + "   \r\n" +
            kSep + "\r\n";
  }
  return text;
}

std::string Converted() {
  std::string text;
  for (int i = 0; i < kMessages; ++i) {
    text += "Id " + Number(i) +
            "\r\nWho K.OKAFOR\r\nMessage content:-\r\nline " +
            std::to_string(i) + "\r\n" + kSep + "\r\n";
  }
  return text;
}

constexpr std::uint64_t KiB(std::uint64_t n) { return n * 1024; }

ProgramOptions FileSizeLimit(std::uint64_t bytes) {
  ProgramOptions options;
  options.fileSizeLimit = bytes;
  return options;
}

ProgramOptions AddressSpaceLimit(std::uint64_t bytes) {
  ProgramOptions options;
  options.addressSpaceLimit = bytes;
  return options;
}

ProgramOptions StandardInput(const std::string& bytes) {
  ProgramOptions options;
  options.in = Stdin::kBytes;
  options.stdinBytes = bytes;
  return options;
}

struct HostileCase {
  const char* name;
  // Makes what the row needs beside IN.TXT and TAGSTAMP.INI, which every row
  // starts with.
  std::function<void()> setUp;
  std::vector<std::string> args;
  ProgramOptions options;
  std::string console;
  // The files that the run changes or makes, with their bytes afterwards;
  // every other file must be as it was.
  Files changed;
  // Limits the address space, which a sanitizer's shadow memory cannot
  // live with.
  bool limitsMemory = false;
};

void Nothing() {}

void MakeFifo(const char* name) { ASSERT_EQ(::mkfifo(name, 0600), 0); }

void Symlink(const char* target, const char* name) {
  std::filesystem::create_symlink(target, name);
}

// A settings file whose first line is a definition with a label of `size`
// bytes, then a definition of Id.
void BigLabelSettings(std::size_t size) {
  WriteBytes("BIG.INI", std::string(size, 'L') + ",1,2,N\r\nId,1,8,N\r\n");
}

// The program in the test's directory, so that writing into it would harm
// nothing else.
std::string CopyOfProgram() {
  return (std::filesystem::current_path() / "PROG").string();
}

using Hostile = FreshDirectoryTest;

TEST_F(Hostile, EveryRunEndsWellAndWritesOnlyItsOutput) {
  const std::string converted = Converted();
  const std::string longLine(30'000'000, 'x');
  std::vector<std::string> longSettingsName = {"in.txt", "out.txt"};
  // Joined by blanks, these make one settings name of about 1.8 MB.
  for (int i = 0; i < 15; ++i) {
    longSettingsName.push_back(std::string(120'000, 's'));
  }
  const HostileCase kCases[] = {
      {"plain run",
       Nothing,
       {"in.txt", "out.txt"},
       {},
       "",
       {{"OUT.TXT", converted}}},
      // A file-size limit makes writes fail as a full disk would: the output
      // keeps what fitted and the run goes on, rather than being killed.
      {"file-size limit 0",
       Nothing,
       {"in.txt", "out.txt"},
       FileSizeLimit(0),
       "",
       {{"OUT.TXT", ""}}},
      {"file-size limit inside the output",
       [] { WriteBytes("OUT.TXT", "old"); },
       {"in.txt", "out.txt"},
       FileSizeLimit(1000),
       "",
       {{"OUT.TXT", converted.substr(0, 1000)}}},
      // Memory: a long label is kept when it fits, and its definition is
      // dropped when it does not; a line that memory cannot hold is lost
      // alone, and the lines after it are read as they are.
      {"a 4,000,000-byte label in 20,000 KiB",
       [] {
         WriteBytes("IN.TXT", "R1\r\nbody\r\n");
         BigLabelSettings(4'000'000);
       },
       {"in.txt", "out.txt", "big.ini"},
       AddressSpaceLimit(KiB(20000)),
       "",
       {{"IN.TXT", "R1\r\nbody\r\n"},
        {"OUT.TXT", std::string(4'000'000, 'L') +
                        " R1  Id R1\r\nMessage content:-\r\nbody\r\n"}},
       true},
      {"a 6,000,000-byte label in 15,000 KiB",
       [] {
         WriteBytes("IN.TXT", "R1\r\nbody\r\n");
         BigLabelSettings(6'000'000);
       },
       {"in.txt", "out.txt", "big.ini"},
       AddressSpaceLimit(KiB(15000)),
       "",
       {{"IN.TXT", "R1\r\nbody\r\n"},
        {"OUT.TXT", "Id R1\r\nMessage content:-\r\nbody\r\n"}},
       true},
      {"a 30 MB settings line in 20,000 KiB",
       [&] {
         WriteBytes("IN.TXT", "R1\r\nbody\r\n");
         WriteBytes("BIG.INI", "; " + longLine + ",1,2,N\r\nId,1,8,N\r\n");
       },
       {"in.txt", "out.txt", "big.ini"},
       AddressSpaceLimit(KiB(20000)),
       "",
       {{"IN.TXT", "R1\r\nbody\r\n"},
        {"OUT.TXT", "Id R1\r\nMessage content:-\r\nbody\r\n"}},
       true},
      {"a 30 MB source line in 20,000 KiB",
       [&] {
         WriteBytes("IN.TXT", "REC\r\n" + longLine + "\r\nafter\r\n" + kSep +
                                  "\r\nREC2\r\nlast\r\n");
         WriteBytes("T.INI", "T,1,4,N\r\n");
       },
       {"in.txt", "out.txt", "t.ini"},
       AddressSpaceLimit(KiB(20000)),
       "",
       {{"IN.TXT", "REC\r\n" + longLine + "\r\nafter\r\n" + kSep +
                       "\r\nREC2\r\nlast\r\n"},
        {"OUT.TXT", "T REC\r\nMessage content:-\r\nafter\r\n" + kSep +
                        "\r\nT REC2\r\nMessage content:-\r\nlast\r\n"}},
       true},
      // Only a regular file is read: anything else is refused at once, as
      // a missing file is, and nothing waits for a peer.
      {"a FIFO as the source",
       [] { MakeFifo("FIFO"); },
       {"fifo", "out.txt"},
       {},
       kSourceError + "FIFO\r\n",
       {{"OUT.TXT", kCreated}}},
      {"a FIFO as the settings file",
       [] {
         MakeFifo("FIFO.INI");
         std::filesystem::remove("TAGSTAMP.INI");
       },
       {"in.txt", "out.txt", "fifo.ini"},
       {},
       kIniError + "TAGSTAMP.INI\r\n",
       {{"OUT.TXT", kCreated}}},
      {"a FIFO as the output",
       [] { MakeFifo("FIFO"); },
       {"in.txt", "fifo"},
       {},
       "",
       {}},
      {"/dev/stdin on a pipe as the source",
       Nothing,
       {"/dev/stdin", "out.txt"},
       StandardInput(Source()),
       kSourceError + "/DEV/STDIN\r\n",
       {{"OUT.TXT", kCreated}}},
      {"/dev/zero as the source",
       Nothing,
       {"/dev/zero", "out.txt"},
       {},
       kSourceError + "/DEV/ZERO\r\n",
       {{"OUT.TXT", kCreated}}},
      {"/dev/null as the output", Nothing, {"in.txt", "/dev/null"}, {}, "", {}},
      {"/dev/full as the output", Nothing, {"in.txt", "/dev/full"}, {}, "", {}},
      // The source under another name as the output: it is open for reading,
      // so it is never written.
      {"a symlink to the source as the output",
       [] { Symlink("IN.TXT", "LINK.TXT"); },
       {"in.txt", "link.txt"},
       {},
       "",
       {}},
      {"a hard link to the source as the output",
       [] { std::filesystem::create_hard_link("IN.TXT", "HARD.TXT"); },
       {"in.txt", "hard.txt"},
       {},
       "",
       {}},
      {"the source in other letters as the output",
       Nothing,
       {"in.txt", "In.Txt"},
       {},
       "",
       {}},
      {"the source by ./ as the output",
       Nothing,
       {"in.txt", "./in.txt"},
       {},
       "",
       {}},
      {"a symlink loop as the source",
       [] { Symlink("LOOP", "LOOP"); },
       {"loop", "out.txt"},
       {},
       kSourceError + "LOOP\r\n",
       {{"OUT.TXT", kCreated}}},
      {"a control byte in the output name",
       Nothing,
       {"in.txt", "out\x01.txt"},
       {},
       "",
       {}},
      {"an output name over 255 bytes",
       Nothing,
       {"in.txt", std::string(300, 'o')},
       {},
       "",
       {}},
      // A name longer than any that can open is refused at once, however
      // long: here the settings name falls back to TAGSTAMP.INI.
      {"a settings name of 1.8 MB",
       Nothing,
       longSettingsName,
       {},
       "",
       {{"OUT.TXT", converted}}},
      {"the program's own executable as the output",
       [] {
         std::filesystem::copy_file(ConverterPath(), "PROG");
         std::filesystem::permissions("PROG",
                                      std::filesystem::perms::owner_all);
       },
       {"in.txt", "prog"},
       [] {
         ProgramOptions options;
         options.program = CopyOfProgram();
         return options;
       }(),
       "",
       {}},
  };
  const std::string source = Source();
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.name);
#ifdef TAGSTAMP_SANITIZED
    if (c.limitsMemory) {
      continue;
    }
#endif
    ClearDir();
    WriteBytes("IN.TXT", source);
    WriteBytes("TAGSTAMP.INI", kSettings);
    c.setUp();
    Files expected = AllFiles(Dir());
    for (const auto& [name, bytes] : c.changed) {
      expected[name] = bytes;
    }
    const RunResult run = RunProgram(c.args, c.options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stdoutBytes, c.console);
    EXPECT_EQ(run.stderrBytes, "");
    const Files after = AllFiles(Dir());
    EXPECT_EQ(after.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      const auto found = after.find(name);
      if (found == after.end()) {
        ADD_FAILURE() << name << " is gone";
        continue;
      }
      // Compared as a flag, so that a 30 MB file does not fill the log.
      EXPECT_TRUE(found->second == bytes)
          << name << " holds " << found->second.size() << " bytes, "
          << bytes.size() << " expected; it begins "
          << found->second.substr(0, 60);
    }
  }
}

}  // namespace
}  // namespace tagstamp
