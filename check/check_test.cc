// The built checker, end to end in a fresh directory: what it prints, what
// it says on standard error, its exit status, and what it writes.
#include "check/check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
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

// The text from the line that begins with `head` on.
std::string From(const std::string& text, const std::string& head) {
  const std::size_t at = text.find("\n" + head);
  return at == std::string::npos ? "(no " + head + ")" : text.substr(at + 1);
}

void CopyExample() {
  for (const char* name : {"messages.txt", "tagstamp.ini"}) {
    fs::copy_file(kSourceDir / "examples" / name, name);
  }
}

// Fails on bytes that are not UTF-8, and on any control but LF that could
// act on a terminal: C0, DEL, C1, and those that change the direction of
// text.
void ExpectPlainUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t size = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
    ASSERT_NE(size, 0u) << "not UTF-8 at " << at;
    ASSERT_LE(at + size, text.size()) << "cut short at " << at;
    char32_t code = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      ASSERT_EQ(next & 0xC0, 0x80) << "not UTF-8 at " << at;
      code = (code << 6) | (next & 0x3F);
    }
    EXPECT_FALSE((code < 32 && code != '\n') || code == 127) << "at " << at;
    EXPECT_FALSE(code >= 0x80 && code <= 0x9F) << "C1 at " << at;
    EXPECT_FALSE(code == 0x061C || code == 0x200E || code == 0x200F ||
                 (code >= 0x202A && code <= 0x202E) ||
                 (code >= 0x2066 && code <= 0x2069))
        << "bidi at " << at;
    at += size;
  }
}

using Check = FreshDirectoryTest;

TEST_F(Check, NamesEachMistakeOnItsLine) {
  WriteBytes("check.ini", kMistakes);
  const RunResult run = RunChecker({"check.ini"});
  EXPECT_EQ(run.exitStatus, kCheckProblem);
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
            "check.ini: 2 definitions kept, 6 lines ignored\n"
            "\n"
            "Problems:\n"
            "  6 settings lines are ignored, so tagstamp leaves out what they "
            "would define\n"
            "    check.ini:5\n"
            "    check.ini:6\n"
            "    check.ini:7\n"
            "    check.ini:8\n"
            "    check.ini:9\n"
            "    and 1 more\n"
            "\n"
            "1 problem, no note: exit status 1\n");
  EXPECT_EQ(run.stderrBytes, "");
}

// A label used twice, in any case of its letters, is what the exporter
// renames: the checker warns of it as the exporter would name it.
TEST_F(Check, ALabelUsedTwiceInAnyCaseIsWarnedOf) {
  WriteBytes("S.INI", "Ticket,1,2,N\r\nticket,3,2,N\r\nTicket,5,2,N\r\n");
  const RunResult run = RunChecker({"S.INI"});
  EXPECT_EQ(run.exitStatus, kCheckNoProblem);
  EXPECT_NE(run.stdoutBytes.find(
                "S.INI:2: warning: the label \"ticket\" is the label "
                "\"Ticket\" of line 1 in another case, so tagstamp-export, "
                "which takes names without regard to case, names this one "
                "\"ticket_2\"\n"),
            std::string::npos)
      << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("S.INI:3: warning: the label \"Ticket\" is "
                                 "used on line 1 too, so tagstamp-export, "
                                 "which takes names without regard to case, "
                                 "names this one \"Ticket_3\"\n"),
            std::string::npos)
      << run.stdoutBytes;
}

// The bundled example: nothing is wrong with it, so a script may run the
// checker before the converter; the text is the one stored beside it.
TEST_F(Check, TheBundledExampleIsDrawnAsStoredBesideIt) {
  CopyExample();
  const RunResult run = RunChecker({"tagstamp.ini", "messages.txt"});
  EXPECT_EQ(run.exitStatus, kCheckNoProblem) << run.stderrBytes;
  EXPECT_EQ(run.stdoutBytes,
            ReadBytes(kSourceDir / "examples/messages.check.txt"));
  // The whole report stays within 80 columns.
  std::size_t start = 0;
  for (std::size_t end = run.stdoutBytes.find('\n'); end != std::string::npos;
       start = end + 1, end = run.stdoutBytes.find('\n', start)) {
    const std::string line = run.stdoutBytes.substr(start, end - start);
    std::size_t characters = 0;
    for (const char byte : line) {
      characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    const bool verdictLine = line.starts_with("tagstamp.ini:");
    EXPECT_TRUE(verdictLine || characters <= 80) << line;
  }
}

// A file read under another name than the one typed, as the converter
// reads it (upper-cased, then in any case of its letters), is said first,
// and the verdicts name the file read.
TEST_F(Check, AFileReadUnderAnotherCaseIsSaidFirst) {
  WriteBytes("ship.ini", "Ignored,1\r\n");
  WriteBytes("SHIP.INI", "Name,1,4,N\r\n");
  WriteBytes("src.txt", "ABCD\r\n");
  const RunResult run = RunChecker({"ship.ini", "src.txt"});
  EXPECT_TRUE(run.stdoutBytes.starts_with(
      "ship.ini: read as SHIP.INI, as tagstamp reads it\n"
      "SHIP.INI:1: definition 1: label \"Name\""))
      << run.stdoutBytes;
  // The JSON gives both names: the file read and the name as given.
  const RunResult json = RunChecker({"--format=json", "ship.ini", "src.txt"});
  EXPECT_NE(json.stdoutBytes.find(
                "\"settings\":{\"file\":\"SHIP.INI\",\"given\":\"ship.ini\""),
            std::string::npos)
      << json.stdoutBytes;
  // The converter reads the same: SHIP.INI, as an exact match of the
  // upper-cased name.
  EXPECT_EQ(RunProgram({"src.txt", "OUT.TXT", "ship.ini"}).stdoutBytes, "");
  EXPECT_EQ(ReadBytes("OUT.TXT"), "Name ABCD\r\n");
  // A name that no file answers to is said as it was typed.
  const RunResult missing = RunChecker({"SHIP.INI", "nosuch.txt"});
  EXPECT_EQ(missing.stderrBytes,
            "tagstamp-check: nosuch.txt: No such file or directory\n");
}

// What the whole source says of a layout, each kind of case on a small
// fixture: what is a problem (exit 1) and what is a note.
TEST_F(Check, WhatTheWholeSourceSays) {
  struct Case {
    const char* name;
    std::string settings;
    std::string source;
    int status;
    std::string findings;  // from "Problems:" or "Notes:" on
  };
  const std::string kTwo = "A,1,3,N\r\nB,5,3,N\r\n";
  const auto messages = [](std::initializer_list<std::string> records) {
    std::string source;
    for (const std::string& record : records) {
      source += record + "\r\nbody\r\n" + kSep + "\r\n";
    }
    return source;
  };
  const Case kCases[] = {
      {"bytes past the layout in every record: a field is missing", kTwo,
       messages({"aaa bbb ccc", "aaa bbb ccc"}), kCheckProblem,
       "Problems:\n"
       "  2 of 2 records (100 %) hold bytes past the layout's last column "
       "(7), which\n"
       "    the converter drops: a field is missing there\n"
       "    M.TXT:1:9\n"
       "    M.TXT:4:9\n"
       "\n"
       "Notes:\n"
       "  column 4, which no field takes, is blank in every record\n"
       "\n"
       "1 problem, 1 note: exit status 1\n"},
      {"a field too narrow: the bytes it leaves go on from it",
       "A,1,2,N\r\nB,5,3,N\r\n", messages({"aaa bbb", "aa  bbb"}),
       kCheckProblem,
       "Problems:\n"
       "  columns 3 to 4, which no field takes, hold bytes in 1 of 2 records "
       "(50 %),\n"
       "    which the converter drops: they go on from field \"A\" (columns "
       "1 to 2), which\n"
       "    is too narrow or misplaced\n"
       "    M.TXT:1:3\n"
       "\n"
       "1 problem, no note: exit status 1\n"},
      {"fields that overlap: a warning on the settings line",
       "A,1,3,N\r\nB,3,3,N\r\n", messages({"aaaaa"}), kCheckNoProblem,
       "(no Notes:)"},
      {"records shorter than the layout: a note", kTwo,
       messages({"aaa bbb", "aaa"}), kCheckNoProblem,
       "Notes:\n"
       "  column 4, which no field takes, is blank in every record\n"
       "  1 record ends before the layout's last column (7)\n"
       "    M.TXT:4:4\n"
       "\n"
       "no problem, 2 notes: exit status 0\n"},
      {"a field that cuts a UTF-8 character", "A,1,2,N\r\nB,3,2,N\r\n",
       messages({"a\xC3\x96"
                 "b"}),
       kCheckProblem,
       "Problems:\n"
       "  a field cuts a UTF-8 character in two (field \"A\"); move or "
       "widen the field\n"
       "    M.TXT:1:2\n"
       "\n"
       "1 problem, no note: exit status 1\n"},
      {"a last message cut short, with no separator: a note", "A,1,3,N\r\n",
       messages({"aaa"}) + "abc\r\nbody", kCheckNoProblem,
       "Notes:\n"
       "  the last message has no separator, so it may be cut short\n"
       "    M.TXT:4\n"
       "\n"
       "no problem, 1 note: exit status 0\n"},
      {"a byte that is not UTF-8: a note, as the converter copies it",
       "A,1,3,N\r\n",
       messages({"a\xFF"
                 "a"}),
       kCheckNoProblem,
       "Notes:\n"
       "  1 record holds bytes that are not text in UTF-8: tagstamp copies "
       "them as\n"
       "    they are, tagstamp-export stops at the first; -e names the "
       "file's code page\n"
       "    M.TXT:1:2\n"
       "\n"
       "no problem, 1 note: exit status 0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearDir();
    WriteBytes("S.INI", c.settings);
    WriteBytes("M.TXT", c.source);
    const RunResult run = RunChecker({"S.INI", "M.TXT"});
    EXPECT_EQ(run.exitStatus, c.status);
    const std::string found = From(run.stdoutBytes, "Problems:");
    EXPECT_EQ(
        found.starts_with("(no") ? From(run.stdoutBytes, "Notes:") : found,
        c.findings)
        << run.stdoutBytes;
    EXPECT_EQ(run.stderrBytes, "");
  }
}

// Line ends that tagstamp reads otherwise are problems, first among them,
// with the fix; each LF inside a line is a place, numbered as tagstamp
// counts lines.
TEST_F(Check, LineEndsThatTagstampReadsOtherwiseComeFirst) {
  const std::string kFix =
      "convert\n    it with 'unix2dos %' (Debian's dos2unix package) or\n"
      "    \"sed -i 's/\\r*$/\\r/' %\"";
  const auto fix = [&](const std::string& name) {
    std::string text = kFix;
    for (std::size_t at = text.find('%'); at != std::string::npos;
         at = text.find('%')) {
      text.replace(at, 1, name);
    }
    return text;
  };
  WriteBytes("LF.INI", "A,1,2,N\nB,3,2,N\n");
  WriteBytes("GOOD.INI", "A,1,2,N\r\n");
  WriteBytes("MIXED.TXT",
             "R1\r\nbody\nmore\r\n" + kSep + "\r\nR2\nR2b\nR2c\r\n");
  const RunResult lf = RunChecker({"LF.INI"});
  EXPECT_EQ(lf.exitStatus, kCheckProblem);
  EXPECT_EQ(From(lf.stdoutBytes, "Problems:"),
            "Problems:\n"
            "  LF.INI: its lines end in LF alone, so tagstamp reads it as one "
            "line; " +
                fix("LF.INI") +
                "\n"
                "  1 settings line is ignored, so tagstamp leaves out what it "
                "would define\n"
                "    LF.INI:1\n"
                "\n"
                "2 problems, no note: exit status 1\n");
  const RunResult mixed = RunChecker({"GOOD.INI", "MIXED.TXT"});
  EXPECT_EQ(mixed.exitStatus, kCheckProblem);
  EXPECT_TRUE(From(mixed.stdoutBytes, "Problems:")
                  .starts_with("Problems:\n"
                               "  MIXED.TXT:2: warning: an LF inside the line "
                               "(the file mixes line ends);\n"
                               "    tagstamp reads it as part of the line (3 "
                               "LFs inside lines in all); convert\n"
                               "    it with 'unix2dos MIXED.TXT' (Debian's "
                               "dos2unix package) or\n"
                               "    \"sed -i 's/\\r*$/\\r/' MIXED.TXT\"\n"
                               "    MIXED.TXT:2:5\n"
                               "    MIXED.TXT:4:3\n"
                               "    MIXED.TXT:4:7\n"
                               "\n"
                               "Notes:\n"))
      << mixed.stdoutBytes;
  // Read with LF line ends, as tagstamp-export reads them: nothing to say.
  WriteBytes("LF.TXT", "R1\nbody\n");
  const RunResult asked = RunChecker({"--newline=LF", "LF.INI", "LF.TXT"});
  EXPECT_EQ(asked.exitStatus, kCheckNoProblem) << asked.stdoutBytes;
}

// Everything the text form shows of the files is decoded with the code
// page, and what would act on a terminal is written out; the strip under
// the ruler pictures each byte in one cell.
TEST_F(Check, ControlBytesAreShownNotObeyed) {
  WriteBytes("C.INI", "\x1b[1Aok,1,3,N\r\n");
  WriteBytes("C.TXT",
             "a\x1b"
             "b\r\n");
  const RunResult run = RunChecker({"C.INI", "C.TXT"});
  EXPECT_EQ(run.stdoutBytes.find('\x1b'), std::string::npos);
  EXPECT_NE(run.stdoutBytes.find(
                "C.INI:1: definition 1: label \"\\x1b[1Aok\", start 1"),
            std::string::npos)
      << run.stdoutBytes;
  // Under the byte ruler a control byte is its picture, one column wide.
  EXPECT_NE(run.stdoutBytes.find("\n  a\xE2\x90\x9B"
                                 "b\n"),
            std::string::npos)
      << run.stdoutBytes;
  // A character of two bytes takes two columns: the character and a filler.
  WriteBytes("U.TXT", "\xC3\x96x\r\n");
  const RunResult wide = RunChecker({"C.INI", "U.TXT"});
  EXPECT_NE(wide.stdoutBytes.find("\n  \xC3\x96\xC2\xB7x\n"), std::string::npos)
      << wide.stdoutBytes;
}

// With a code page, every value the text shows is decoded: the Fields
// table, the verdicts and the strip; a byte that is not text is \xHH.
TEST_F(Check, TheTextFormDecodesEveryValue) {
  WriteBytes("S.INI", "M\x81LLER,1,8,N\r\n");
  WriteBytes("M.TXT",
             "M\x81LLER\x9B"
             "2J\r\n");
  const RunResult run = RunChecker({"-e", "CP437", "S.INI", "M.TXT"});
  ExpectPlainUtf8(run.stdoutBytes);
  EXPECT_NE(run.stdoutBytes.find("label \"M\xC3\xBCLLER\""), std::string::npos)
      << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("M\xC3\xBCLLER\xC2\xA2"
                                 "2 .. M\xC3\xBCLLER\xC2\xA2"
                                 "2  8\n"),
            std::string::npos)
      << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("\n  M\xC3\xBCLLER\xC2\xA2"
                                 "2J\n"),
            std::string::npos)
      << run.stdoutBytes;
}

// Every byte, and the C1 and bidi controls, through each text path: the
// report stays valid UTF-8 with no control but LF that could move a
// terminal's cursor or reorder its line.
TEST_F(Check, TheTextFormIsAlwaysPlainUtf8) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != '\r' && byte != '\n' && byte != 26) {
      all += static_cast<char>(byte);
    }
  }
  const std::string hidden =
      "\xC2\x9B\xE2\x80\xAE\xE2\x81\xA6\xE2\x80\x8F\xD8\x9C";
  WriteBytes("S.INI", "L" + hidden + all.substr(0, 40) + ",1,300,N\r\n");
  WriteBytes("M" + hidden + ".TXT", all + hidden + "\r\n" + all + "\r\n");
  const RunResult run = RunChecker({"S.INI", "M" + hidden + ".TXT"});
  ASSERT_FALSE(run.stdoutBytes.empty());
  ExpectPlainUtf8(run.stdoutBytes);
}

#if !defined(TAGSTAMP_SANITIZED)
// A record line too large for the memory there is is said as such, with its
// line, and passed over as the converter passes it over: the line after it
// is the next record, as the converter cuts it.
TEST_F(Check, ARecordLineTooLargeForMemoryIsSaidAndPassedOver) {
  WriteBytes("S.INI", "A,1,2,N\r\n");
  WriteBytes("M.TXT", std::string(40 * 1024 * 1024, 'R') + "\r\nbody one\r\n" +
                          "body two\r\n" + kSep + "\r\nR2 x\r\n");
  ProgramOptions options = Checker();
  options.addressSpaceLimit = std::uint64_t{30} << 20;
  const RunResult run = RunChecker({"S.INI", "M.TXT"}, options);
  EXPECT_EQ(run.exitStatus, kCheckProblem);
  EXPECT_EQ(run.stderrBytes, "");
  EXPECT_NE(run.stdoutBytes.find("Layout of M.TXT: 2 records of 4 to 8 "
                                 "columns\n"),
            std::string::npos)
      << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("  line 1 is too large for the memory there "
                                 "is; passed over, as tagstamp passes\n"
                                 "    it over\n    M.TXT:1\n"),
            std::string::npos)
      << run.stdoutBytes;
  // The converter, under the same limit, takes "body one" for the record.
  WriteBytes("OUT.TXT", "");
  ProgramOptions converter;
  converter.addressSpaceLimit = std::uint64_t{30} << 20;
  EXPECT_EQ(RunProgram({"M.TXT", "OUT.TXT", "S.INI"}, converter).stdoutBytes,
            "");
  EXPECT_TRUE(ReadBytes("OUT.TXT")->starts_with("A bo\r\n"));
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
  const RunResult run = RunChecker({"U.INI", "U.TXT"});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, kCheckNoProblem) << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("U.INI:2: warning: columns "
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
  fs::create_directory("SRCDIR");
  WriteBytes("GOOD.INI", "A,1,2,Y\r\n; note\r\n");
  WriteBytes("EMPTY.INI", "");
  WriteBytes("-X.INI", "A,1,2,Y\r\n");
  WriteBytes("BLANK.TXT", "\r\n\r\n");
  const Case kCases[] = {
      {"help", {"--help"}, kCheckNoProblem, "", true},
      {"version", {"--version"}, kCheckNoProblem, "", true},
      {"a good file", {"GOOD.INI"}, kCheckNoProblem, "", true},
      {"-- ends the options", {"--", "-X.INI"}, kCheckNoProblem, "", true},
      {"no settings file",
       {},
       kCheckCannotRun,
       "tagstamp-check: TAGSTAMP.INI: No such file or directory\n",
       false},
      {"a directory",
       {"ADIR"},
       kCheckCannotRun,
       "tagstamp-check: ADIR: Is a directory\n",
       false},
      {"an empty settings file",
       {"EMPTY.INI"},
       kCheckCannotRun,
       "tagstamp-check: EMPTY.INI: holds no line, so tagstamp reports it "
       "missing\n",
       false},
      {"a source that cannot be read: the report says so, exit 2",
       {"GOOD.INI", "none.txt"},
       kCheckCannotRun,
       "tagstamp-check: none.txt: No such file or directory\n",
       true},
      {"a source that is a directory",
       {"GOOD.INI", "SRCDIR"},
       kCheckCannotRun,
       "tagstamp-check: SRCDIR: Is a directory\n",
       true},
      {"a source without a record line: a problem, exit 1",
       {"GOOD.INI", "BLANK.TXT"},
       kCheckProblem,
       "",
       true},
      {"an unknown option",
       {"--bogus"},
       kCheckCannotRun,
       "tagstamp-check: unknown option '--bogus'\n" + kTry,
       false},
      {"an unknown option named by its letter",
       {"-x.ini"},
       kCheckCannotRun,
       "tagstamp-check: unknown option '-x'\n" + kTry,
       false},
      {"too many names",
       {"a", "b", "c"},
       kCheckCannotRun,
       "tagstamp-check: at most two names, a settings file and a source\n" +
           kTry,
       false},
      {"a name beside -s is the source",
       {"-s", "GOOD.INI", "a", "b"},
       kCheckCannotRun,
       "tagstamp-check: at most one name, the source\n" + kTry,
       false},
      {"a code page that cannot work",
       {"-e", "IBM037", "GOOD.INI"},
       kCheckCannotRun,
       "tagstamp-check: IBM037: the line rules are read in ASCII, and this "
       "code page does not keep ASCII as it is\n",
       false},
      {"an unknown format",
       {"-f", "xml", "GOOD.INI"},
       kCheckCannotRun,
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
         {std::vector<std::string>{"GOOD.INI"},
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
  EXPECT_EQ(RunChecker({"-o", "R.TXT", "GOOD.INI"}, closed).exitStatus,
            kCheckNoProblem);
  EXPECT_TRUE(ReadBytes("R.TXT")->starts_with("GOOD.INI:1: definition 1"));
}

// A source never read, or read and found without a record, still gets a
// report, which says what happened and gives the exit status as its
// status; the page claims no verdict on data it did not read.
TEST_F(Check, AReportOnASourceNeverReadSaysSo) {
  WriteBytes("S.INI", "A,1,2,N\r\n");
  WriteBytes("BLANK.TXT", "\r\n  \r\n");
  WriteBytes("EMPTY.TXT", "");
  struct Case {
    std::string source;
    int status;
    std::string cause;
  };
  const Case kCases[] = {
      {"NONE.TXT", kCheckCannotRun, "source-unreadable"},
      {"EMPTY.TXT", kCheckProblem, "no-records"},
      {"BLANK.TXT", kCheckNoProblem, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    const RunResult json = RunChecker({"-f", "json", "S.INI", c.source});
    EXPECT_EQ(json.exitStatus, c.status);
    const nlohmann::json report = nlohmann::json::parse(json.stdoutBytes);
    EXPECT_EQ(report["status"], c.status);
    if (!c.cause.empty()) {
      EXPECT_EQ(report["findings"][0]["cause"], c.cause);
      EXPECT_TRUE(report["source"].is_null());
    }
    const RunResult html =
        RunChecker({"-f", "html", "-o", "R.HTML", "S.INI", c.source});
    EXPECT_EQ(html.exitStatus, c.status);
    const std::string page = ReadBytes("R.HTML").value_or("");
    EXPECT_EQ(page.find("Nothing makes the converter"),
              c.cause.empty() ? page.find("Nothing makes the converter")
                              : std::string::npos)
        << page;
  }
  const RunResult text = RunChecker({"S.INI", "NONE.TXT"});
  EXPECT_EQ(From(text.stdoutBytes, "Problems:"),
            "Problems:\n"
            "  NONE.TXT: No such file or directory; nothing is said of its "
            "data, as it was\n"
            "    not read\n"
            "\n"
            "1 problem, no note: exit status 2\n");
}

// A report file is written as the exporter writes its output: never over
// what the run reads, or what the converter would read for the names given,
// in any case of its letters; and refused before anything is read.
TEST_F(Check, AReportFileIsNeverWhatTheRunReads) {
  WriteBytes("S.INI", "A,1,2,N\r\n");
  WriteBytes("M.TXT", "ab\r\n");
  WriteBytes("ship.ini", "A,1,2,N\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {{"-o", "M.TXT", "S.INI", "M.TXT"},
       "tagstamp-check: M.TXT: is the source M.TXT, which this run reads; "
       "name another output\n"},
      {{"-o", "m.txt", "S.INI", "M.TXT"},
       "tagstamp-check: m.txt: is the source M.TXT in another case of its "
       "letters, which this run reads or tagstamp would read; name another "
       "output\n"},
      // SHIP.INI does not exist: written, it would be what tagstamp reads
      // for the name ship.ini.
      {{"-o", "SHIP.INI", "ship.ini", "M.TXT"},
       "tagstamp-check: SHIP.INI: is the settings file ship.ini in another "
       "case of its letters, which this run reads or tagstamp would read; "
       "name another output\n"},
      {{"-o", "./s.ini", "S.INI"},
       "tagstamp-check: ./s.ini: is the settings file S.INI in another case "
       "of its letters, which this run reads or tagstamp would read; name "
       "another output\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult run = RunChecker(c.args);
    EXPECT_EQ(run.exitStatus, kCheckCannotRun);
    EXPECT_EQ(run.stderrBytes, c.err);
  }
  EXPECT_EQ(ReadBytes("M.TXT"), "ab\r\n");
  EXPECT_FALSE(fs::exists("SHIP.INI"));
  // An output that cannot be used is refused before the source is read: a
  // pipe that never ends (the test holds its writing end) is not waited for.
  ASSERT_EQ(::mkfifo("OUT.FIFO", 0600), 0);
  ASSERT_EQ(::mkfifo("IN.FIFO", 0600), 0);
  const int writer = ::open("IN.FIFO", O_RDWR);
  ASSERT_GE(writer, 0);
  ProgramOptions options = Checker();
  options.in = Stdin::kFile;
  options.stdinFile = "IN.FIFO";
  const RunResult refused =
      RunChecker({"-o", "OUT.FIFO", "S.INI", "-"}, options);
  ::close(writer);
  EXPECT_FALSE(refused.timedOut);
  EXPECT_EQ(refused.exitStatus, kCheckCannotRun);
  EXPECT_EQ(refused.stderrBytes,
            "tagstamp-check: OUT.FIFO: not a regular file; use shell "
            "redirection to write to it\n");
}

TEST_F(Check, TheJsonFormReadsBackWithJqAndPython) {
  CopyExample();
  const RunResult run = RunChecker(
      {"-f", "JSON", "-o", "report.json", "tagstamp.ini", "messages.txt"});
  ASSERT_EQ(run.exitStatus, kCheckNoProblem) << run.stderrBytes;
  const std::string text = ReadBytes("report.json").value_or("");
  const nlohmann::json report = nlohmann::json::parse(text);
  EXPECT_EQ(report["version"], 2);
  EXPECT_EQ(report["status"], 0);
  EXPECT_EQ(report["definitions"].size(), 6u);
  EXPECT_EQ(report["source"]["records"], 3);
  EXPECT_EQ(report["source"]["columns"][44]["nonBlank"], 0);
  EXPECT_EQ(report["source"]["columns"][0]["nonBlank"], 3);
  EXPECT_EQ(report["source"]["columns"][10]["constant"], "0");
  EXPECT_EQ(report["source"]["fields"][1]["smallest"], "2026-03-14");
  EXPECT_EQ(report["source"]["fields"][1]["largest"], "2026-03-15");
  EXPECT_EQ(report["source"]["fields"][3]["shortestLength"], 3);
  EXPECT_EQ(report["source"]["fields"][3]["longestLength"], 6);
  EXPECT_EQ(report["source"]["boundaries"][7]["after"], 8);
  EXPECT_EQ(report["source"]["boundaries"][7]["declared"], true);
  EXPECT_EQ(report["source"]["boundaries"][7]["for"],
            nlohmann::json::parse(R"(["gutter","values-end"])"));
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
  CopyExample();
  ASSERT_EQ(
      RunChecker({"-f", "html", "-o", "a.html", "tagstamp.ini", "messages.txt"})
          .exitStatus,
      kCheckNoProblem);
  ASSERT_EQ(
      RunChecker({"-f", "html", "-o", "b.html", "tagstamp.ini", "messages.txt"})
          .exitStatus,
      kCheckNoProblem);
  EXPECT_EQ(ReadBytes("a.html"), ReadBytes("b.html"));
  const std::string page = ReadBytes("a.html").value_or("");
  // The per-field table, the problems before the notes, and the converter's
  // output as it writes it: no filler in it.
  EXPECT_NE(page.find("<table class=\"fields\">"), std::string::npos);
  EXPECT_LT(page.find("<h2>Problems</h2>"), page.find("<h2>Notes</h2>"));
  const std::size_t written = page.find("<p>The converter writes:</p>");
  ASSERT_NE(written, std::string::npos);
  EXPECT_NE(page.find("<bdi>Ticket HD000417  Date 2026-03-14  Time "
                      "09:15</bdi>\n",
                      written),
            std::string::npos)
      << page.substr(written, 400);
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
// bundled example's report into a picture of the page, and the page it
// loads reads each field's label, start and length, also for a label that
// holds a control that would reverse the text after it.
TEST_F(Check, ABrowserDrawsTheHtmlPage) {
  CopyExample();
  ASSERT_EQ(RunChecker({"-f", "html", "-o", "report.html", "tagstamp.ini",
                        "messages.txt"})
                .exitStatus,
            kCheckNoProblem);
  WriteBytes("BIDI.INI", "Ticket,1,8,N\r\nOwner\xE2\x80\xAE,12,30,N\r\n");
  ASSERT_NE(
      RunChecker({"-f", "html", "-o", "bidi.html", "BIDI.INI", "messages.txt"})
          .exitStatus,
      kCheckCannotRun);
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
  const RunResult bands = RunProgram(
      {(kSourceDir / "check/tools/dom_bands.py").string(), "bidi.html"}, tool);
  ASSERT_EQ(bands.exitStatus, 0) << bands.stderrBytes;
  EXPECT_EQ(bands.stdoutBytes,
            "Ticket 1+8\n"
            "Owner\\u202E 12+30\n");
}

// The starts and labels of the definitions of a settings file, and the
// widest line the converter would write of a record cut by it.
struct ProposedLayout {
  std::vector<std::string> labels;
  std::vector<std::int64_t> starts;
};

ProposedLayout LayoutOf(const std::string& settings) {
  ProposedLayout layout;
  std::size_t at = 0;
  while (at < settings.size()) {
    const std::size_t end = settings.find("\r\n", at);
    const std::string line = settings.substr(at, end - at);
    at = end == std::string::npos ? settings.size() : end + 2;
    if (line.empty() || line[0] == ';') {
      continue;
    }
    const std::size_t comma = line.find(',');
    layout.labels.push_back(line.substr(0, comma));
    layout.starts.push_back(std::stoll(line.substr(comma + 1)));
  }
  return layout;
}

TEST_F(Check, AProposalIsASettingsFileTheConverterKeeps) {
  CopyExample();
  const RunResult proposed = RunChecker({"--propose", "messages.txt"});
  ASSERT_EQ(proposed.exitStatus, kCheckNoProblem) << proposed.stderrBytes;
  const ProposedLayout layout = LayoutOf(proposed.stdoutBytes);
  EXPECT_EQ(layout.starts, (std::vector<std::int64_t>{1, 10, 21, 27, 34, 47}));
  // Named for what the values look like, and by number.
  EXPECT_EQ(layout.labels,
            (std::vector<std::string>{"Code1", "Date2", "Time3", "Text4",
                                      "Text5", "Text6"}));
  // The evidence by columns, not by label.
  EXPECT_NE(proposed.stdoutBytes.find(
                "; columns 10 to 19: filled in 3 of 3 records, digits, "
                "punctuation; \"2026-03-14\" in the first record\r\n"
                "Date2,10,10,N\r\n"),
            std::string::npos)
      << proposed.stdoutBytes;
  WriteBytes("PROPOSED.INI", proposed.stdoutBytes);
  const RunResult checked = RunChecker({"PROPOSED.INI", "messages.txt"});
  EXPECT_EQ(checked.exitStatus, kCheckNoProblem) << checked.stdoutBytes;
  // The converter takes every definition of it, and writes no line past 80
  // columns.
  WriteBytes("OUT.TXT", "");
  EXPECT_EQ(RunProgram({"messages.txt", "OUT.TXT", "PROPOSED.INI"}).stdoutBytes,
            "");
  const std::string out = ReadBytes("OUT.TXT").value_or("");
  EXPECT_TRUE(out.starts_with("Code1 HD000417  Date2 2026-03-14  "));
  for (std::size_t at = 0, end = out.find("\r\n"); end != std::string::npos;
       at = end + 2, end = out.find("\r\n", at)) {
    EXPECT_LE(end - at, 80u) << out.substr(at, end - at);
  }
}

// Several sources give one proposal over all their records, each named in
// it as the report shows names: a name that holds a line end cannot put a
// line of its own into the settings file.
TEST_F(Check, SeveralSourcesGiveOneProposal) {
  const std::string injected = "a\rInject,1,5,Y\r;x.txt";
  WriteBytes("ONE.TXT", "AAAA 1234\r\nbody\r\n" + kSep + "\r\n");
  WriteBytes(injected, "BBBB 5678 OK\r\n" + kSep + "\r\n");
  const RunResult proposed = RunChecker({"--propose", "ONE.TXT", injected});
  EXPECT_EQ(proposed.exitStatus, kCheckNoProblem) << proposed.stderrBytes;
  EXPECT_TRUE(proposed.stdoutBytes.starts_with(
      "; Proposed by tagstamp-check from ONE.TXT, a\\x0dInject,1,5,Y\\x0d;"
      "x.txt (2 records)"))
      << proposed.stdoutBytes;
  EXPECT_EQ(LayoutOf(proposed.stdoutBytes).starts,
            (std::vector<std::int64_t>{1, 6, 11}));
  WriteBytes("P.INI", proposed.stdoutBytes);
  const RunResult checked = RunChecker({"P.INI"});
  EXPECT_EQ(checked.stdoutBytes.find("Inject"), std::string::npos);
  EXPECT_NE(checked.stdoutBytes.find("P.INI: 3 definitions kept, 0 lines "
                                     "ignored\n"),
            std::string::npos)
      << checked.stdoutBytes;
}

// What a proposal cannot do as the data asks is said on standard error,
// and a proposal fitted to nothing, or to what the converter does not see,
// gives exit status 1.
TEST_F(Check, AProposalSaysWhatItCannotDo) {
  std::string wide;
  for (int i = 0; i < 10000; ++i) {
    wide += "X ";
  }
  WriteBytes("WIDE.TXT", wide + "\r\n" + wide + "\r\n" + wide + "\r\n");
  WriteBytes("BLANKS.TXT", "     \r\nbody\r\n" + kSep + "\r\n   \r\n");
  WriteBytes("LF.TXT", "AB 12\nbody\n" + kSep + "\nCD 34\n");
  WriteBytes("EMPTY.TXT", "\r\n\r\n");
  // A proposal fitted to the whole file read as one line is still what the
  // converter would see: its fields are not counted here.
  constexpr std::size_t kAnyCount = SIZE_MAX;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::size_t definitions;
  };
  const Case kCases[] = {
      {{"--propose", "WIDE.TXT"},
       kCheckNoProblem,
       "tagstamp-check: the data gives more than 50 fields, and tagstamp "
       "keeps 50 definitions: 9950 pairs of fields are proposed as one, the "
       "narrowest gaps first: column 1 and column 3; column 5 and column 7; "
       "column 9 and column 11; column 13 and column 15; column 17 and column "
       "19; and 9945 more\n",
       50},
      {{"--propose", "BLANKS.TXT"},
       kCheckProblem,
       "tagstamp-check: every record is blanks alone: no column gives a field "
       "to propose\n",
       0},
      {{"--propose", "LF.TXT"},
       kCheckProblem,
       "tagstamp-check: LF.TXT: its lines end in LF alone, so tagstamp reads "
       "it as one line; convert it with 'unix2dos LF.TXT' (Debian's dos2unix "
       "package) or \"sed -i 's/\\r*$/\\r/' LF.TXT\", or propose with "
       "--newline=lf\n",
       kAnyCount},
      {{"--propose", "--newline=lf", "LF.TXT"}, kCheckNoProblem, "", 2},
      {{"--propose", "EMPTY.TXT"},
       kCheckProblem,
       "tagstamp-check: no record line (no line that is not empty) in what "
       "was read: nothing to propose\n",
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.back());
    const RunResult run = RunChecker(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.stderrBytes, c.err);
    if (c.definitions != kAnyCount) {
      EXPECT_EQ(LayoutOf(run.stdoutBytes).starts.size(), c.definitions);
    }
  }
}

#if !defined(TAGSTAMP_SANITIZED) && defined(NDEBUG) && \
    defined(__OPTIMIZE__) && defined(__x86_64__)
// The scan is one pass that looks only at what it must: on the benchmark's
// 100 MB file, at most 2.5 instructions a source byte under callgrind,
// whose count repeats exactly for one build and one file. Held for the
// optimised build on a processor with AVX2, which the scan's wide steps
// are for; a build for debugging or under a sanitizer counts other code.
TEST_F(Check, TheScanStaysWithinItsInstructions) {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") == 0) {
    GTEST_SKIP() << "the processor has no AVX2, for which the figure holds";
  }
  const std::optional<std::string> valgrind = FindTool("valgrind");
  if (!valgrind) {
    GTEST_SKIP() << MissingTool("valgrind");
  }
  ProgramOptions generator;
  generator.program = TAGSTAMP_GENERATE_BINARY;
  ASSERT_EQ(
      RunProgram({"SRC100.TXT", "BENCH.INI", "100", "2"}, generator).exitStatus,
      0);
  const RunResult plain = RunChecker({"BENCH.INI", "SRC100.TXT"});
  ProgramOptions counted;
  counted.program = *valgrind;
  const RunResult run =
      RunProgram({"--tool=callgrind", "--callgrind-out-file=CALLGRIND.OUT",
                  CheckerPath(), "BENCH.INI", "SRC100.TXT"},
                 counted);
  ASSERT_EQ(run.exitStatus, plain.exitStatus) << run.stderrBytes;
  EXPECT_EQ(run.stdoutBytes, plain.stdoutBytes);
  std::istringstream profile(ReadBytes("CALLGRIND.OUT").value_or(""));
  std::int64_t instructions = -1;
  for (std::string line; std::getline(profile, line);) {
    if (line.starts_with("totals:") || line.starts_with("summary:")) {
      instructions = std::stoll(line.substr(line.find(':') + 1));
      break;
    }
  }
  ASSERT_GT(instructions, 0);
  const auto bytes =
      static_cast<std::int64_t>(std::filesystem::file_size("SRC100.TXT"));
  EXPECT_LE(instructions * 2, bytes * 5)
      << instructions << " instructions for " << bytes << " bytes";
}
#endif

}  // namespace
}  // namespace tagstamp
