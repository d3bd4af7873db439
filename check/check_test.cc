// The built checker, end to end in a fresh directory: what it prints, what
// it says on standard error, its exit status, and what it writes.
#include "check/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"
#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = TAGSTAMP_SOURCE_DIR;
const std::string kSep(37, '-');
const std::string kTry = "Try 'tagstamp-check --help'.\n";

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

ProgramOptions Checker() {
  ProgramOptions options;
  options.program = CheckerPath();
  return options;
}

RunResult RunChecker(const std::vector<std::string>& args,
                     ProgramOptions options = Checker()) {
  return RunProgram(args, options);
}

// The text after the line that begins with `head`.
std::string From(const std::string& text, const std::string& head) {
  const std::size_t at = text.find("\n" + head);
  return at == std::string::npos ? "(no " + head + ")" : text.substr(at + 1);
}

using Check = FreshDirectoryTest;

TEST_F(Check, NamesEachMistakeOnItsLine) {
  WriteBytes("check.ini", kMistakes);
  const RunResult run = RunChecker({"check.ini"});
  EXPECT_EQ(run.exitStatus, kCheckSomeIgnored);
  EXPECT_EQ(run.stdoutBytes,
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
  EXPECT_EQ(run.stderrBytes, "");
}

// The bundled example: nothing is wrong with it, so a script may run the
// checker before the converter; the text is the one stored beside it.
TEST_F(Check, TheBundledExampleIsDrawnAsStoredBesideIt) {
  for (const char* name : {"messages.txt", "tagstamp.ini"}) {
    fs::copy_file(kSourceDir / "examples" / name, name);
  }
  const RunResult run = RunChecker({"tagstamp.ini", "messages.txt"});
  EXPECT_EQ(run.exitStatus, kCheckAllKept) << run.stderrBytes;
  EXPECT_EQ(run.stdoutBytes,
            ReadBytes(kSourceDir / "examples/messages.check.txt"));
  // The same with -s, and the names in any case of their letters, as the
  // converter finds them.
  const RunResult named = RunChecker({"-s", "TAGSTAMP.INI", "MESSAGES.TXT"});
  EXPECT_EQ(named.exitStatus, kCheckAllKept);
  EXPECT_NE(named.stdoutBytes.find("Layout of MESSAGES.TXT: 3 records"),
            std::string::npos);
}

// What the whole source says of a layout, each kind of case on a small
// fixture: what is a problem (exit 1) and what is a note.
TEST_F(Check, WhatTheWholeSourceSays) {
  struct Case {
    const char* name;
    std::string settings;
    std::string source;
    int status;
    std::string findings;  // from "Problems:" on
  };
  const std::string kTwo = "A,1,3,N\r\nB,5,3,N\r\n";
  const Case kCases[] = {
      {"a field is probably missing", kTwo,
       "aaa bbb ccc\r\n" + kSep + "\r\naaa bbb ccc\r\n", kCheckSomeIgnored,
       "Problems:\n"
       "  columns 9 to 11, which no field takes, hold bytes that are not "
       "blanks in 2 records of 2: a field is probably missing\n"
       "\n"
       "Notes:\n"
       "  columns 4, 8, which no field takes, are blank in every record\n"},
      {"a boundary off by some columns", "A,1,4,N\r\nB,5,3,N\r\n",
       "aaaaaa bb\r\n" + kSep + "\r\naaaaaa bb\r\n", kCheckSomeIgnored,
       "Problems:\n"
       "  the boundary after column 4 (the end of \"A\", the start of \"B\") "
       "cuts a run of bytes that are not blanks in 2 records of 2: a field is "
       "probably off by some columns\n"
       "  columns 8 to 9, which no field takes, hold bytes that are not "
       "blanks in 2 records of 2: a field is probably missing\n"
       "\n"
       "Notes:\n"
       "  column 7, the last of field \"B\", is blank in every record\n"},
      {"fields that overlap: a warning on the settings line",
       "A,1,3,N\r\nB,3,3,N\r\n", "aaaaa\r\n", kCheckAllKept,
       "Problems: none\n"},
      {"records shorter than the layout: a note", kTwo,
       "aaa bbb\r\n" + kSep + "\r\naaa\r\n", kCheckAllKept,
       "Problems: none\n"
       "\n"
       "Notes:\n"
       "  column 4, which no field takes, is blank in every record\n"
       "  1 record ends before the layout's last column (7)\n"
       "    M.TXT:3:4\n"},
      {"a field that cuts a UTF-8 character", "A,1,2,N\r\nB,3,2,N\r\n",
       "a\xC3\x96"
       "b\r\n",
       kCheckSomeIgnored,
       "Problems:\n"
       "  a field cuts a UTF-8 character in two (\"A\"); move or widen the "
       "field\n"
       "    M.TXT:1:2\n"},
      {"a source that mixes line ends", "A,1,3,N\r\n", "aaa\r\nbody\nmore\r\n",
       kCheckSomeIgnored, "Problems: none\n"},
      {"a byte that is not UTF-8: a note, as the converter copies it",
       "A,1,3,N\r\n",
       "a\xFF"
       "a\r\n",
       kCheckAllKept,
       "Problems: none\n"
       "\n"
       "Notes:\n"
       "  1 record holds bytes that are not text in UTF-8: tagstamp copies "
       "them as they are, tagstamp-export stops at the first; -e names the "
       "file's code page\n"
       "    M.TXT:1:2\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearDir();
    WriteBytes("S.INI", c.settings);
    WriteBytes("M.TXT", c.source);
    const RunResult run = RunChecker({"S.INI", "M.TXT"});
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(From(run.stdoutBytes, "Problems:"), c.findings);
    EXPECT_EQ(run.stderrBytes, "");
  }
}

TEST_F(Check, LineEndsThatTagstampReadsOtherwiseComeFirst) {
  const std::string kFix =
      "convert it with 'unix2dos %' (Debian's dos2unix package) or \"sed -i "
      "'s/\\r*$/\\r/' %\"";
  const auto fix = [&](const std::string& name) {
    std::string text = kFix;
    for (std::size_t at = text.find('%'); at != std::string::npos;
         at = text.find('%')) {
      text.replace(at, 1, name);
    }
    return text;
  };
  WriteBytes("LF.INI", "A,1,2,N\nB,3,2,N\n");
  WriteBytes("MIXED.INI", "A,1,2,N\r\nB,3,2,N\nC,5,1,N\r\n");
  WriteBytes("GOOD.INI", "A,1,2,N\r\n");
  WriteBytes("LF.TXT", "R1\nbody\n");
  const RunResult lf = RunChecker({"lf.ini"});
  EXPECT_EQ(lf.exitStatus, kCheckSomeIgnored);
  EXPECT_TRUE(lf.stdoutBytes.starts_with(
      "lf.ini: its lines end in LF alone, so tagstamp reads it as one line; " +
      fix("lf.ini") + "\nlf.ini:1: "))
      << lf.stdoutBytes;
  const RunResult mixed = RunChecker({"mixed.ini"});
  EXPECT_EQ(mixed.exitStatus, kCheckSomeIgnored);
  EXPECT_TRUE(mixed.stdoutBytes.starts_with(
      "mixed.ini:2: warning: an LF inside the line (the file mixes line "
      "ends); tagstamp reads it as part of the line (1 LF inside lines in "
      "all); " +
      fix("mixed.ini") + "\n"))
      << mixed.stdoutBytes;
  const RunResult source = RunChecker({"good.ini", "lf.txt"});
  EXPECT_EQ(source.exitStatus, kCheckSomeIgnored);
  EXPECT_TRUE(
      source.stdoutBytes.starts_with("lf.txt: its lines end in LF alone"))
      << source.stdoutBytes;
  // Read with LF line ends, as tagstamp-export reads them: nothing to say.
  const RunResult asked = RunChecker({"--newline=LF", "lf.ini", "lf.txt"});
  EXPECT_EQ(asked.exitStatus, kCheckAllKept) << asked.stdoutBytes;
}

TEST_F(Check, ControlBytesAreShownNotObeyed) {
  WriteBytes("C.INI", "\x1b[1Aok,1,3,N\r\n");
  WriteBytes("C.TXT",
             "a\x1b"
             "b\r\n");
  const RunResult run = RunChecker({"c.ini", "c.txt"});
  EXPECT_EQ(run.stdoutBytes.find('\x1b'), std::string::npos);
  EXPECT_NE(run.stdoutBytes.find(
                "c.ini:1: definition 1: label \"\\x1b[1Aok\", start 1"),
            std::string::npos)
      << run.stdoutBytes;
  // Under the byte ruler a control byte is its picture, one column wide.
  EXPECT_NE(run.stdoutBytes.find("\n  a\xE2\x90\x9B"
                                 "b\n"),
            std::string::npos)
      << run.stdoutBytes;
  // A character of two bytes takes two columns: the character and a filler.
  WriteBytes("U.TXT", "\xC3\x96x\r\n");
  const RunResult wide = RunChecker({"c.ini", "u.txt"});
  EXPECT_NE(wide.stdoutBytes.find("\n  \xC3\x96\xC2\xB7x\n"), std::string::npos)
      << wide.stdoutBytes;
}

#if !defined(TAGSTAMP_SANITIZED)
// A record line too large for the memory there is is said as such, with its
// line, and passed over as the converter passes it over: the line after it
// is the next record, and the records after it are read.
TEST_F(Check, ARecordLineTooLargeForMemoryIsSaidAndPassedOver) {
  WriteBytes("S.INI", "A,1,2,N\r\n");
  WriteBytes("M.TXT", std::string(30 * 1024 * 1024, 'R') + "\r\nbody\r\n" +
                          kSep + "\r\nR2 x\r\n");
  ProgramOptions options = Checker();
  options.addressSpaceLimit = std::uint64_t{30} << 20;
  const RunResult run = RunChecker({"S.INI", "M.TXT"}, options);
  EXPECT_EQ(run.exitStatus, kCheckSomeIgnored);
  EXPECT_EQ(run.stderrBytes, "");
  EXPECT_NE(run.stdoutBytes.find("Layout of M.TXT: 2 records of 4 columns\n"),
            std::string::npos)
      << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("  line 1 is too large for the memory there "
                                 "is; passed over, as tagstamp passes it "
                                 "over\n    M.TXT:1\n"),
            std::string::npos)
      << run.stdoutBytes;
}
#endif

// Numbers far beyond any column: every sum stays in range (the sanitizer
// build would stop on an overflow).
TEST_F(Check, NumbersOfAnySizeRunClean) {
  WriteBytes("U.INI",
             "A,1,99999999999999999999,Y\r\n"
             "B,9223372036854775807,9223372036854775807,N\r\n"
             "C,1234567890123456789012345678901234567890,1,N\r\n");
  WriteBytes("U.TXT", "abc\r\n");
  const RunResult run = RunChecker({"u.ini", "u.txt"});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, kCheckAllKept) << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("u.ini:2: warning: columns "
                                 "9223372036854775807 to "
                                 "9223372036854775807 are also given to "
                                 "\"A\" (line 1)"),
            std::string::npos)
      << run.stdoutBytes;
}

TEST_F(Check, ConventionsOfALinuxTool) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    bool writesOut;
  };
  fs::create_directory("ADIR");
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
      {"an unknown option named by its letter",
       {"-x.ini"},
       kCheckUnreadable,
       "tagstamp-check: unknown option '-x'\n" + kTry,
       false},
      {"too many names",
       {"a", "b", "c"},
       kCheckUnreadable,
       "tagstamp-check: at most two names, a settings file and a source\n" +
           kTry,
       false},
      {"a name beside -s is the source",
       {"-s", "good.ini", "a", "b"},
       kCheckUnreadable,
       "tagstamp-check: at most one name, the source\n" + kTry,
       false},
      {"a code page that cannot work",
       {"-e", "IBM037", "good.ini"},
       kCheckUnreadable,
       "tagstamp-check: IBM037: the line rules are read in ASCII, and this "
       "code page does not keep ASCII as it is\n",
       false},
      {"an unknown format",
       {"-f", "xml", "good.ini"},
       kCheckUnreadable,
       "tagstamp-check: unknown format 'xml' (text, json or html)\n" + kTry,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunChecker(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.stderrBytes, c.err);
    EXPECT_EQ(run.stdoutBytes.empty(), !c.writesOut);
  }
  EXPECT_EQ(RunChecker({"--version"}).stdoutBytes,
            "tagstamp-check " + std::string(kVersion) + "\n");
  // Standard output that cannot be written is said, on standard error.
  const std::pair<Stdout, std::string> kBroken[] = {
      {Stdout::kFull, "No space left on device"},
      {Stdout::kClosed, "Bad file descriptor"},
  };
  for (const auto& [out, reason] : kBroken) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"good.ini"},
          std::vector<std::string>{"--help"}}) {
      ProgramOptions options = Checker();
      options.out = out;
      const RunResult run = RunChecker(args, options);
      EXPECT_NE(run.exitStatus, 0);
      EXPECT_EQ(run.stderrBytes,
                "tagstamp-check: standard output: " + reason + "\n");
    }
  }
  // Closed standard descriptors are held, so that a report file cannot take
  // the number of standard error.
  ProgramOptions closed = Checker();
  closed.stderrClosed = true;
  EXPECT_EQ(RunChecker({"-o", "R.TXT", "good.ini"}, closed).exitStatus,
            kCheckAllKept);
  EXPECT_TRUE(ReadBytes("R.TXT")->starts_with("good.ini:1: definition 1"));
}

// A report file is written as the exporter writes its output: never over
// what the run reads.
TEST_F(Check, AReportFileIsNeverWhatTheRunReads) {
  WriteBytes("S.INI", "A,1,2,N\r\n");
  WriteBytes("M.TXT", "ab\r\n");
  const RunResult run =
      RunChecker({"-f", "html", "-o", "M.TXT", "S.INI", "M.TXT"});
  EXPECT_EQ(run.exitStatus, kCheckUnreadable);
  EXPECT_EQ(run.stderrBytes,
            "tagstamp-check: M.TXT: is the source M.TXT, which this run "
            "reads; name another output\n");
  EXPECT_EQ(ReadBytes("M.TXT"), "ab\r\n");
}

TEST_F(Check, TheJsonFormReadsBackWithJqAndPython) {
  for (const char* name : {"messages.txt", "tagstamp.ini"}) {
    fs::copy_file(kSourceDir / "examples" / name, name);
  }
  const RunResult run = RunChecker(
      {"-f", "JSON", "-o", "report.json", "tagstamp.ini", "messages.txt"});
  ASSERT_EQ(run.exitStatus, kCheckAllKept) << run.stderrBytes;
  const std::string text = ReadBytes("report.json").value_or("");
  const nlohmann::json report = nlohmann::json::parse(text);
  EXPECT_EQ(report["version"], 1);
  EXPECT_EQ(report["status"], 0);
  EXPECT_EQ(report["definitions"].size(), 6u);
  EXPECT_EQ(report["source"]["records"], 3);
  EXPECT_EQ(report["source"]["columns"][44]["nonBlank"], 0);
  EXPECT_EQ(report["source"]["columns"][0]["nonBlank"], 3);
  const std::optional<std::string> jq = FindTool("jq");
  if (!jq) {
    GTEST_SKIP() << MissingTool("jq");
  }
  ProgramOptions tool;
  tool.program = *jq;
  EXPECT_EQ(
      RunProgram({"-r", ".definitions[] | \"\\(.label) \\(.start) \\(.end)\"",
                  "report.json"},
                 tool)
          .stdoutBytes,
      "Ticket 1 8\nDate 10 19\nTime 21 25\nPriority 27 32\nOwner 34 "
      "45\nTopic 47 56\n");
  const std::optional<std::string> python = FindTool("python3");
  if (!python) {
    GTEST_SKIP() << MissingTool("python3");
  }
  tool.program = *python;
  const RunResult read =
      RunProgram({"-c",
                  "import json,sys; r=json.load(open('report.json')); "
                  "print(r['counts'], [f['cause'] for f in r['findings']])"},
                 tool);
  EXPECT_EQ(read.stdoutBytes,
            "{'problems': 0, 'notes': 3} ['unused-columns', "
            "'field-tail-blank', 'short-records']\n");
}

TEST_F(Check, TheHtmlPageIsWholeAndTheSameEachTime) {
  for (const char* name : {"messages.txt", "tagstamp.ini"}) {
    fs::copy_file(kSourceDir / "examples" / name, name);
  }
  ASSERT_EQ(
      RunChecker({"-f", "html", "-o", "a.html", "tagstamp.ini", "messages.txt"})
          .exitStatus,
      kCheckAllKept);
  ASSERT_EQ(
      RunChecker({"-f", "html", "-o", "b.html", "tagstamp.ini", "messages.txt"})
          .exitStatus,
      kCheckAllKept);
  EXPECT_EQ(ReadBytes("a.html"), ReadBytes("b.html"));
  const RunResult bare = RunChecker(
      {"-f", "html", "--no-samples", "tagstamp.ini", "messages.txt"});
  EXPECT_EQ(bare.stdoutBytes.find("HD000418"), std::string::npos);
  const std::optional<std::string> python = FindTool("python3");
  if (!python) {
    GTEST_SKIP() << MissingTool("python3");
  }
  ProgramOptions tool;
  tool.program = *python;
  const RunResult read = RunProgram(
      {(kSourceDir / "check/tools/read_report.py").string(), "a.html"}, tool);
  EXPECT_EQ(read.exitStatus, 0) << read.stderrBytes;
  EXPECT_EQ(read.stdoutBytes,
            "Ticket 1 8\nDate 10 10\nTime 21 5\nPriority 27 6\nOwner 34 12\n"
            "Topic 47 10\nno reference outside the file\n");
  const std::optional<std::string> tidy = FindTool("tidy");
  if (!tidy) {
    GTEST_SKIP() << MissingTool("tidy");
  }
  tool.program = *tidy;
  const RunResult checked = RunProgram({"-errors", "-q", "a.html"}, tool);
  EXPECT_EQ(checked.exitStatus, 0) << checked.stderrBytes;
}

// A browser shows the page as a user sees it: Chromium, headless, draws the
// bundled example's report into a picture of the page.
TEST_F(Check, ABrowserDrawsTheHtmlPage) {
  for (const char* name : {"messages.txt", "tagstamp.ini"}) {
    fs::copy_file(kSourceDir / "examples" / name, name);
  }
  ASSERT_EQ(RunChecker({"-f", "html", "-o", "report.html", "tagstamp.ini",
                        "messages.txt"})
                .exitStatus,
            kCheckAllKept);
  const std::optional<std::string> python = FindTool("python3");
  if (!python) {
    GTEST_SKIP() << MissingTool("python3");
  }
  if (!FindTool("chromium")) {
    GTEST_SKIP() << MissingTool("chromium");
  }
  ProgramOptions tool;
  tool.program = *python;
  const RunResult drawn =
      RunProgram({(kSourceDir / "check/tools/screenshot.py").string(),
                  "report.html", "report.png"},
                 tool);
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.stderrBytes;
  EXPECT_EQ(drawn.stdoutBytes, "1000x800, not blank\n");
}

TEST_F(Check, AProposalIsASettingsFileTheConverterKeeps) {
  for (const char* name : {"messages.txt"}) {
    fs::copy_file(kSourceDir / "examples" / name, name);
  }
  const RunResult proposed = RunChecker({"--propose", "messages.txt"});
  ASSERT_EQ(proposed.exitStatus, kCheckAllKept) << proposed.stderrBytes;
  WriteBytes("PROPOSED.INI", proposed.stdoutBytes);
  const RunResult checked = RunChecker({"proposed.ini"});
  EXPECT_EQ(checked.exitStatus, kCheckAllKept) << checked.stdoutBytes;
  std::vector<std::string> starts;
  for (std::size_t at = checked.stdoutBytes.find(", start ");
       at != std::string::npos;
       at = checked.stdoutBytes.find(", start ", at + 1)) {
    starts.push_back(checked.stdoutBytes.substr(
        at + 8, checked.stdoutBytes.find(',', at + 8) - at - 8));
  }
  EXPECT_EQ(starts,
            (std::vector<std::string>{"1", "10", "21", "27", "34", "47"}));
  // The converter takes every definition of it.
  WriteBytes("OUT.TXT", "");
  EXPECT_EQ(RunProgram({"messages.txt", "OUT.TXT", "PROPOSED.INI"}).stdoutBytes,
            "");
  EXPECT_TRUE(ReadBytes("OUT.TXT")->starts_with("Field1 HD000417  Field2 "));
}

}  // namespace
}  // namespace tagstamp
