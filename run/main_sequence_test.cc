/*
 * Runs the built program in a temporary directory and checks what a user would see: standard
 * output, the exit status and the files left on disk. The table-driven tests lay out files, call
 * RunProgram and compare the whole directory, so a changed input or a stray file fails as surely
 * as wrong output. The last two tests take the console away and still ask for status 0.
 */
#include "run/main_sequence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/version.h"
#include "testing/files.h"
#include "testing/program.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using Files = std::map<std::string, std::string>;

const std::string kIniError = "ERROR:  Could not find INI file ";
const std::string kSourceError = "ERROR:  Could not find Source file ";
const std::string kCreated = "Creating File for Output\r\n";
// One field, Id, at column 1 for up to 8 characters, so the record line R comes out as 'Id R'.
const std::string kSettings = "Id,1,8,N\r\n";

using EndToEnd = TempDirTest;

// The first test reads after as the whole directory at the end; the --help test leaves before
// empty and lists in after just the files that a run adds.
struct RunCase {
  const char* name;
  std::vector<std::string> args;
  Files before;
  std::string console;
  Files after;
};

TEST_F(EndToEnd, ErrorLinesAndWhatIsLeftOnDisk) {
  // Both names are one character too long for an 80-column line. The settings error text takes 32
  // columns and the name 45 + 4 for .INI, so 32 + 49 = 81 and the name moves to the next line; a
  // name of 48 gives 80 and stays. The source error text takes 35, and 35 + 46 = 81 wraps too.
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
    // The cases share one directory, and an OUT.TXT left from the case before would be found
    // instead of created.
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

TEST_F(EndToEnd, TheBundledExampleGivesTheFileShownBesideIt) {
  const std::filesystem::path examples =
      std::filesystem::path(TAGSTAMP_SOURCE_DIR) / "examples";
  Files expected;
  for (const char* name : {"messages.txt", "tagstamp.ini"}) {
    std::filesystem::copy_file(examples / name, name);
    expected[name] = *ReadBytes(examples / name);
  }
  // The created file takes the upper-cased name; the lower-case inputs are still found.
  expected["EXAMPLE.OUT"] = *ReadBytes(examples / "messages.out");
  const RunResult run =
      RunProgram({"messages.txt", "EXAMPLE.OUT", "tagstamp.ini"});
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(AllFiles(Dir()), expected);
}

// --help and --version answer only when each is the whole command line;
// anything else is a conversion.
TEST_F(EndToEnd, HelpAndVersionAnswerOnlyAlone) {
  // Settings and a file named --help are in place first, so the usage text must win even where a
  // source of that name exists.
  WriteBytes("TAGSTAMP.INI", kSettings);
  WriteBytes("--help", "R\r\n");
  const Files before = AllFiles(Dir());
  const RunResult help = RunProgram({"--help"});
  EXPECT_TRUE(help.stdoutBytes.starts_with(
      "Usage: tagstamp SOURCE OUTPUT [SETTINGS]\n"))
      << help.stdoutBytes;
  EXPECT_NE(help.stdoutBytes.find("man tagstamp"), std::string::npos);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(RunProgram({"--version"}).stdoutBytes,
            "tagstamp " + std::string(kVersion) + "\n");
  EXPECT_EQ(AllFiles(Dir()), before);

  const RunCase kCases[] = {
      {"--help with more after it converts the file of that name",
       {"--help", "X.OUT"},
       {},
       "",
       {{"X.OUT", "Id R\r\n"}}},
      {"another case of its letters is a source name", {"--Help"}, {}, "", {}},
      {"a file named --help, reached as ./--help",
       {"./--help", "OUT.TXT"},
       {},
       "",
       {{"OUT.TXT", "Id R\r\n"}}},
      {"a missing source named --version",
       {"--version", "OUT.TXT"},
       {},
       kSourceError + "--VERSION\r\n",
       {{"OUT.TXT", kCreated}}},
  };
  for (const RunCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunProgram(c.args);
    EXPECT_EQ(run.stdoutBytes, c.console);
    EXPECT_EQ(run.exitStatus, 0);
    Files expected = before;
    expected.insert(c.after.begin(), c.after.end());
    EXPECT_EQ(AllFiles(Dir()), expected);
    // Without this the last case would find the OUT.TXT of the one before it and would not create
    // its own.
    for (const auto& [file, bytes] : c.after) {
      std::filesystem::remove(file);
    }
  }

  // An answer that cannot be written ends with status 1, unlike a conversion, whose status stays
  // 0.
  ProgramOptions full;
  full.out = Stdout::kFull;
  const RunResult failed = RunProgram({"--help"}, full);
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.stderrBytes,
            "tagstamp: standard output: No space left on device\n");
}

// The directory has no settings file, so the run has an error line to write, and that write is
// what fails.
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
  // The copy carries -1 because the descriptor was closed just above and its number no longer
  // stands for the pipe.
  RunningProgram closed = program;
  closed.stdoutFd = -1;
  const RunResult run = FinishProgram(closed);
  // A write to a pipe with no reader raises SIGPIPE, which by default kills the process, so a
  // signal of 0 is the point here.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
}  // namespace tagstamp
