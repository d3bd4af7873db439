#include "check/check.h"

#include <gtest/gtest.h>

#include <string>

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
            "CHECK.INI:1: comment\n"
            "CHECK.INI:2: section line\n"
            "CHECK.INI:3: empty line\n"
            "CHECK.INI:4: definition 1: label \"Name\", start 1, length 6, "
            "same line\n"
            "CHECK.INI:5: ignored: a blank in the flag part\n"
            "CHECK.INI:6: ignored: the flag is neither Y nor N\n"
            "CHECK.INI:7: ignored: no comma where one is needed "
            "(label,start,length,flag)\n"
            "CHECK.INI:8: ignored: an empty part (nothing before or after a "
            "comma)\n"
            "CHECK.INI:9: ignored: start or length is not a whole number of "
            "at least 1\n"
            "CHECK.INI:10: ignored: the label is empty once its quotes are "
            "removed\n"
            "CHECK.INI:11: definition 2: label \"Date\", start 7, length 8, "
            "new line\n"
            "CHECK.INI: 2 definitions kept, 6 lines ignored\n");
  EXPECT_EQ(output.err, "");
}

TEST_F(Check, ShowsTheRecordAsTheConverterWritesIt) {
  WriteBytes("CHECK.INI", kMistakes);
  WriteBytes("IN.TXT", "SMITH 01/02/93  \r\nbody\r\n");
  CheckOutput output;
  EXPECT_EQ(RunCheck({"CHECK.INI", "in.txt"}, &output), kCheckSomeIgnored);
  const std::string shown = output.out.substr(output.out.find("\nFirst"));
  EXPECT_EQ(shown,
            "\nFirst record line of IN.TXT:\n"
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

TEST_F(Check, ConventionsOfALinuxTool) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool toStdout;
  };
  WriteBytes("GOOD.INI", "A,1,2,Y\r\n; note\r\n");
  WriteBytes("EMPTY.INI", "");
  for (const Case& c : {Case{{"--help"}, kCheckAllKept, true},
                        Case{{"--version"}, kCheckAllKept, true},
                        Case{{"good.ini"}, kCheckAllKept, true},
                        Case{{}, kCheckUnreadable, false},
                        Case{{"empty.ini"}, kCheckUnreadable, false},
                        Case{{"--bogus"}, kCheckUnreadable, false},
                        Case{{"a", "b", "c"}, kCheckUnreadable, false}}) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    CheckOutput output;
    EXPECT_EQ(RunCheck(c.args, &output), c.status);
    EXPECT_EQ(output.out.empty(), !c.toStdout);
    EXPECT_EQ(output.err.empty(), c.toStdout);
  }
}

}  // namespace
}  // namespace tagstamp
