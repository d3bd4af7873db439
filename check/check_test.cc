#include "check/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/load_settings.h"
#include "testing/program.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

const std::string kMistakes =
    "; fields\r\n"
    "[Main]\r\n"
    "\r\n"
    "Name,1,6,N\r\n"
    "Name, 1, 10, Y\r\n"
    "Ref,19,6,Yes\r\n"
    "NoComma\r\n"
    ",1,2,Y\r\n"
    "Amount,1.5,2,Y\r\n"
    "\",1,2,Y\r\n"
    "Date,7,8,y\r\n";

using Check = TempDirTest;

TEST_F(Check, NamesEachMistakeOnItsLine) {
  WriteBytes("check.ini", kMistakes);
  CheckOutput output;
  EXPECT_EQ(RunCheck({"check.ini"}, &output), kCheckSomeIgnored);
  EXPECT_EQ(output.out,
            "check.ini:1: comment\n"
            "check.ini:2: section line\n"
            "check.ini:3: empty line\n"
            "check.ini:4: definition 1: label \"Name\", start 1, length 6, "
            "same line\n"
            "check.ini:5: ignored: a blank in the flag part\n"
            "check.ini:6: ignored: the flag is neither Y nor N\n"
            "check.ini:7: ignored: no comma where one is needed "
            "(label,start,length,flag)\n"
            "check.ini:8: ignored: an empty part (nothing before or after a "
            "comma)\n"
            "check.ini:9: ignored: start or length is not a whole number of "
            "at least 1\n"
            "check.ini:10: ignored: the label is empty once its quotes are "
            "removed\n"
            "check.ini:11: definition 2: label \"Date\", start 7, length 8, "
            "new line\n"
            "check.ini: 2 definitions kept, 6 lines ignored\n");
  EXPECT_EQ(output.err, "");
}

TEST_F(Check, ShowsTheRecordAsTheConverterWritesIt) {
  WriteBytes("CHECK.INI", kMistakes);
  WriteBytes("IN.TXT", "SMITH 01/02/93  \r\nbody\r\n");
  CheckOutput output;
  EXPECT_EQ(RunCheck({"CHECK.INI", "in.txt"}, &output), kCheckSomeIgnored);
  const std::string shown = output.out.substr(output.out.find("\nFirst"));
  EXPECT_EQ(shown,
            "\nFirst record line of in.txt:\n"
            "           1      \n"
            "  1234567890123456\n"
            "  SMITH 01/02/93  $\n"
            "\nThe converter writes:\n"
            "  Name SMITH $\n"
            "  Date 01/02/93$\n");

  // The converter keeps the same definitions and writes the same lines.
  const RunResult run = RunProgram({"IN.TXT", "OUT.TXT", "CHECK.INI"});
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(ReadBytes("OUT.TXT"),
            "Name SMITH \r\nDate 01/02/93\r\nMessage content:-\r\nbody\r\n");
}

TEST_F(Check, WarnsOfFieldsThatMeetAndOfColumnsNoneTakes) {
  WriteBytes("W.INI",
             "A,1,5,N\r\nB,3,2,N\r\nA,10,2,Y\r\nC,40,3,N\r\nD,45,1,Y\r\n");
  WriteBytes("S.TXT", "\r\nshort line\r\n");
  CheckOutput output;
  EXPECT_EQ(RunCheck({"w.ini", "s.txt"}, &output), kCheckAllKept);
  EXPECT_EQ(
      output.out.substr(0, output.out.find("\nFirst")),
      "w.ini:1: definition 1: label \"A\", start 1, length 5, same line\n"
      "w.ini:2: definition 2: label \"B\", start 3, length 2, same line\n"
      "w.ini:2: warning: columns 3 to 4 are also given to \"A\" (line "
      "1)\n"
      "w.ini:3: definition 3: label \"A\", start 10, length 2, new line\n"
      "w.ini:3: warning: the label \"A\" is used on line 1 too\n"
      "w.ini:4: definition 4: label \"C\", start 40, length 3, same line\n"
      "w.ini:4: warning: starts at column 40, beyond the first record "
      "line of s.txt (10 columns), so its value there is empty\n"
      "w.ini:5: definition 5: label \"D\", start 45, length 1, new line\n"
      "w.ini:5: warning: starts at column 45, beyond the first record "
      "line of s.txt (10 columns), so its value there is empty\n"
      "w.ini: 5 definitions kept, 0 lines ignored\n"
      "w.ini: columns 6 to 9, 12 to 39, 43 to 44 are not used\n");
  EXPECT_EQ(output.err, "");

  WriteBytes("ONE.INI", "A,1,2,N\r\nB,4,2,N\r\nbad\r\n");
  CheckOutput one;
  EXPECT_EQ(RunCheck({"one.ini"}, &one), kCheckSomeIgnored);
  EXPECT_EQ(one.out,
            "one.ini:1: definition 1: label \"A\", start 1, length 2, same "
            "line\n"
            "one.ini:2: definition 2: label \"B\", start 4, length 2, same "
            "line\n"
            "one.ini:3: ignored: no comma where one is needed "
            "(label,start,length,flag)\n"
            "one.ini: 2 definitions kept, 1 line ignored\n"
            "one.ini: column 3 is not used\n");
}

TEST_F(Check, SaysFirstThatLinesEndInLfAlone) {
  WriteBytes("LF.INI", "A,1,2,N\nB,3,2,N\n");
  WriteBytes("GOOD.INI", "A,1,2,N\r\n");
  WriteBytes("LF.TXT", "R1\nbody\n");
  const std::string kFix =
      ": its lines end in LF alone, so tagstamp reads it as one line; "
      "convert it with 'unix2dos ";
  CheckOutput settings;
  EXPECT_EQ(RunCheck({"lf.ini"}, &settings), kCheckSomeIgnored);
  EXPECT_TRUE(settings.out.starts_with(
      "lf.ini" + kFix +
      "lf.ini' (Debian's dos2unix package) or \"sed -i 's/\\r*$/\\r/' "
      "lf.ini\"\nlf.ini:1: "))
      << settings.out;
  CheckOutput source;
  EXPECT_EQ(RunCheck({"good.ini", "lf.txt"}, &source), kCheckSomeIgnored);
  EXPECT_TRUE(source.out.starts_with("lf.txt" + kFix)) << source.out;
}

TEST_F(Check, TheObserverSeesExactlyWhatTheLoaderKeeps) {
  std::string text = kMistakes;
  for (int i = 0; i < 55; ++i) {
    text += "F" + std::to_string(i) + ",1,2,N\r\n";
  }
  WriteBytes("TAGSTAMP.INI", text);
  FieldTable plain;
  FieldTable observed;
  bool loaded = false;
  LoadSettings("TAGSTAMP.INI", &plain, &loaded);
  std::int64_t definitions = 0;
  std::int64_t lines = 0;
  LoadSettings("TAGSTAMP.INI", &observed, &loaded,
               [&](std::int64_t number, std::string_view, LineVerdict v) {
                 EXPECT_EQ(number, ++lines);
                 definitions += v == LineVerdict::kDefinition ? 1 : 0;
               });
  EXPECT_EQ(lines, 66);
  EXPECT_EQ(definitions, 50);
  ASSERT_EQ(observed.count, plain.count);
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(observed.entries[i].label, plain.entries[i].label);
  }
}

// The built checker: its exit status, its two outputs, and the reasons it
// gives, names shown as typed.
TEST_F(Check, ConventionsOfALinuxTool) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    bool writesOut;
  };
  const std::string kTry = "Try 'tagstamp-check --help'.\n";
  std::filesystem::create_directory("ADIR");
  WriteBytes("GOOD.INI", "A,1,2,Y\r\n; note\r\n");
  WriteBytes("EMPTY.INI", "");
  WriteBytes("-X.INI", "A,1,2,Y\r\n");
  WriteBytes("BLANK.TXT", "\r\n\r\n");
  const Case kCases[] = {
      {"help", {"--help"}, kCheckAllKept, "", true},
      {"version", {"--version"}, kCheckAllKept, "", true},
      {"a good file", {"good.ini"}, kCheckAllKept, "", true},
      {"-- ends the options", {"--", "-x.ini"}, kCheckAllKept, "", true},
      {"no settings file",
       {},
       kCheckUnreadable,
       "tagstamp-check: TAGSTAMP.INI: No such file or directory\n",
       false},
      {"a directory",
       {"adir"},
       kCheckUnreadable,
       "tagstamp-check: adir: Is a directory\n",
       false},
      {"an empty settings file",
       {"empty.ini"},
       kCheckUnreadable,
       "tagstamp-check: empty.ini: holds no line, so tagstamp reports it "
       "missing\n",
       false},
      {"a source that cannot be read",
       {"good.ini", "none.txt"},
       kCheckSomeIgnored,
       "tagstamp-check: none.txt: No such file or directory\n",
       true},
      {"a source without a record line",
       {"good.ini", "blank.txt"},
       kCheckSomeIgnored,
       "tagstamp-check: blank.txt: holds no record line (no line that is not "
       "empty)\n",
       true},
      {"an unknown option",
       {"--bogus"},
       kCheckUnreadable,
       "tagstamp-check: unknown option '--bogus'\n" + kTry,
       false},
      {"too many names",
       {"a", "b", "c"},
       kCheckUnreadable,
       "tagstamp-check: at most two names, a settings file and a source\n" +
           kTry,
       false},
  };
  ProgramOptions options;
  options.program = CheckerPath();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunProgram(c.args, options);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.stderrBytes, c.err);
    EXPECT_EQ(run.stdoutBytes.empty(), !c.writesOut);
  }
  // Standard output that cannot be written is said, on standard error.
  const std::pair<Stdout, std::string> kBroken[] = {
      {Stdout::kFull, "No space left on device"},
      {Stdout::kClosed, "Bad file descriptor"},
  };
  for (const auto& [out, reason] : kBroken) {
    options.out = out;
    const RunResult run = RunProgram({"good.ini"}, options);
    EXPECT_EQ(run.exitStatus, kCheckUnreadable);
    EXPECT_EQ(run.stderrBytes,
              "tagstamp-check: standard output: " + reason + "\n");
  }
}

}  // namespace
}  // namespace tagstamp
