// The built exporter with declared types, end to end in a fresh directory:
// the typed values it writes in each format, what it says of the values
// that do not fit, the problems file, its exit status, and every file
// afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

using Files = std::map<std::string, std::string>;

// A line of 37 dashes is what closes a message in the sources below. The parentheses matter: with
// braces, std::string{37, '-'} would be a list of two characters, '%' and '-'. It also has to
// stand above the constants that append it, since the globals of one file are initialized in the
// order of their definitions.
const std::string kSep(37, '-');
// Each line gives a field's name, first column and length, columns counted from 1: Amount,17,8
// covers columns 17 to 24. The same fields as in kTypedSettings, so that a test can tell what the
// types alone change.
const std::string kPlainSettings =
    "Id,1,6,N\r\nOpened,8,8,N\r\nAmount,17,8,N\r\nUrgent,26,1,N\r\n"
    "Name,28,6,N\r\n";
// A type stands on the line directly under the definition it types. Name has none on purpose: it
// stays text, so the third message's "bob" is still written although the other four values of that
// record become null.
const std::string kTypedSettings =
    "Id,1,6,N\r\n;@ integer\r\nOpened,8,8,N\r\n;@ date %Y%m%d\r\n"
    "Amount,17,8,N\r\n;@ decimal(8,2) implied\r\nUrgent,26,1,N\r\n"
    ";@ boolean Y N\r\nName,28,6,N\r\n";
// A message whose values all fit, one with a blank and a day that is not
// there, and a shifted one that fits nowhere.
const std::string kSource = "000001 20260314 43464097 Y alice\r\nhello\r\n" +
                            kSep + "\r\n000002 20260230 00000005 N \r\n" +
                            kSep + "\r\n00003x 2026012  12,50    X bob\r\n";
// An integer loses its leading zeros and is a JSON number, while a decimal is a string with its
// point put in: 43464097 under decimal(8,2) is "434640.97", and 00000005 is "0.05". The record
// keeps the source's text even where a field is null. The lines are 1, 4 and 6, as the body and
// the separators count too, and the last separator is null because the source ends without one.
const std::string kTypedJson =
    "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":1,\"Opened\":"
    "\"2026-03-14\",\"Amount\":\"434640.97\",\"Urgent\":true,\"Name\":"
    "\"alice\"},\"record\":\"000001 20260314 43464097 Y alice\",\"body\":["
    "\"hello\"],\"separator\":\"" +
    kSep +
    "\"}\n"
    "{\"file\":\"M.TXT\",\"line\":4,\"fields\":{\"Id\":2,\"Opened\":null,"
    "\"Amount\":\"0.05\",\"Urgent\":false,\"Name\":\"\"},\"record\":\"000002 "
    "20260230 00000005 N \",\"body\":[],\"separator\":\"" +
    kSep +
    "\"}\n"
    "{\"file\":\"M.TXT\",\"line\":6,\"fields\":{\"Id\":null,\"Opened\":null,"
    "\"Amount\":null,\"Urgent\":null,\"Name\":\"bob\"},\"record\":\"00003x "
    "2026012  12,50    X bob\",\"body\":[],\"separator\":null}\n";
// Null and empty text have to stay apart here. In the second message the impossible date is a bare
// empty field, while the empty Name and the empty body are written as "". The last line ends in a
// bare comma because its separator is null, not empty.
const std::string kTypedCsv =
    "file,line,Id,Opened,Amount,Urgent,Name,body,separator\r\n"
    "M.TXT,1,1,2026-03-14,434640.97,true,alice,hello," +
    kSep +
    "\r\n"
    "M.TXT,4,2,,0.05,false,\"\",\"\"," +
    kSep +
    "\r\n"
    "M.TXT,6,,,,,bob,\"\",\r\n";
// Grouped by field in the order of the settings, then by cause, so Opened appears twice. The last
// number of each place is the column of the byte that failed, not of the value's start: Opened
// begins in column 8, and the day of 20260230 is six bytes on, in column 14. For a value that is
// too short it is the column just past its end: 2026012 has seven bytes, which gives 8 + 7 = 15.
const std::string kSummary =
    "tagstamp-export: 5 values do not fit their types and are written as "
    "null:\n"
    "tagstamp-export: field \"Id\" (integer), a byte that is not a digit: 1 "
    "value\n"
    "tagstamp-export:   M.TXT:6:6: \"00003x\"\n"
    "tagstamp-export: field \"Opened\" (date %Y%m%d), no such day in its "
    "month: 1 value\n"
    "tagstamp-export:   M.TXT:4:14: \"20260230\"\n"
    "tagstamp-export: field \"Opened\" (date %Y%m%d), shorter than the "
    "pattern '%Y%m%d': 1 value\n"
    "tagstamp-export:   M.TXT:6:15: \"2026012\"\n"
    "tagstamp-export: field \"Amount\" (decimal(8,2) implied), a byte that is "
    "not a digit: 1 value\n"
    "tagstamp-export:   M.TXT:6:19: \"12,50\"\n"
    "tagstamp-export: field \"Urgent\" (boolean Y N), neither 'Y' nor 'N': 1 "
    "value\n"
    "tagstamp-export:   M.TXT:6:26: \"X\"\n";
const std::string kProblems =
    "{\"file\":\"M.TXT\",\"line\":4,\"column\":8,\"at\":14,\"field\":"
    "\"Opened\",\"type\":\"date %Y%m%d\",\"value\":\"20260230\",\"problem\":"
    "\"no such day in its month\"}\n"
    "{\"file\":\"M.TXT\",\"line\":6,\"column\":1,\"at\":6,\"field\":\"Id\","
    "\"type\":\"integer\",\"value\":\"00003x\",\"problem\":\"a byte that is "
    "not a digit\"}\n"
    "{\"file\":\"M.TXT\",\"line\":6,\"column\":8,\"at\":15,\"field\":"
    "\"Opened\",\"type\":\"date %Y%m%d\",\"value\":\"2026012\",\"problem\":"
    "\"shorter than the pattern '%Y%m%d'\"}\n"
    "{\"file\":\"M.TXT\",\"line\":6,\"column\":17,\"at\":19,\"field\":"
    "\"Amount\",\"type\":\"decimal(8,2) implied\",\"value\":\"12,50\","
    "\"problem\":\"a byte that is not a digit\"}\n"
    "{\"file\":\"M.TXT\",\"line\":6,\"column\":26,\"at\":26,\"field\":"
    "\"Urgent\",\"type\":\"boolean Y N\",\"value\":\"X\",\"problem\":"
    "\"neither 'Y' nor 'N'\"}\n";

// One run of the exporter and all that may be seen of it. Both streams are compared byte for byte,
// so a case that expects silence gives an empty string.
struct TypedCase {
  const char* name;
  Files before;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  // In these tables 0 means that every value fitted or none was typed, 1 that a value did not fit,
  // whether the run went on or stopped, and 2 that the run was refused before it exported
  // anything.
  int status;
  // Files the run adds or changes, with their bytes afterwards.
  Files changed = {};
};

// The tables below go through Run, which sets up the directory by itself. Tests that need several
// runs, or only part of a result, call RunProgram directly on the fixture's fresh directory.
class TypedExport : public FreshDirectoryTest {
 protected:
  // The checks are EXPECT and not ASSERT, so that a failing case shows every difference at once
  // and the cases after it still run; the trace puts the case's name on each failure.
  void Run(const TypedCase& c) {
    SCOPED_TRACE(c.name);
    // Files written by the case before, such as OUT or p, would otherwise be found by the
    // comparison at the end and fail this case.
    ClearDir();
    for (const auto& [file, bytes] : c.before) {
      WriteBytes(file, bytes);
    }
    // The directory is read before the run and only the files in `changed` are replaced or added.
    // So a source that was altered, an output left half written or a stray temporary file fails
    // the case without being named in it.
    Files expected = AllFiles(Dir());
    for (const auto& [file, bytes] : c.changed) {
      expected[file] = bytes;
    }
    ProgramOptions options;
    options.program = ExporterPath();
    const RunResult run = RunProgram(c.args, options);
    EXPECT_EQ(run.stdoutBytes, c.out);
    EXPECT_EQ(run.stderrBytes, c.err);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(AllFiles(Dir()), expected);
  }
};

TEST_F(TypedExport, ValuesAsTheirTypesAndWhatDoesNotFit) {
  const Files kFiles = {{"S.INI", kTypedSettings}, {"M.TXT", kSource}};
  // Without types each value is the text of its columns with the blanks around it gone, and
  // nothing is null but the missing separator: "00003x" and "12,50" are kept, though they would
  // not fit their types.
  const std::string kUntypedJson =
      "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":\"000001\","
      "\"Opened\":\"20260314\",\"Amount\":\"43464097\",\"Urgent\":\"Y\","
      "\"Name\":\"alice\"},\"record\":\"000001 20260314 43464097 Y alice\","
      "\"body\":[\"hello\"],\"separator\":\"" +
      kSep +
      "\"}\n"
      "{\"file\":\"M.TXT\",\"line\":4,\"fields\":{\"Id\":\"000002\","
      "\"Opened\":\"20260230\",\"Amount\":\"00000005\",\"Urgent\":\"N\","
      "\"Name\":\"\"},\"record\":\"000002 20260230 00000005 N \",\"body\":[],"
      "\"separator\":\"" +
      kSep +
      "\"}\n"
      "{\"file\":\"M.TXT\",\"line\":6,\"fields\":{\"Id\":\"00003x\","
      "\"Opened\":\"2026012\",\"Amount\":\"12,50\",\"Urgent\":\"X\","
      "\"Name\":\"bob\"},\"record\":\"00003x 2026012  12,50    X bob\","
      "\"body\":[],\"separator\":null}\n";
  // Here "12,50" is quoted because it holds a comma. Empty values are bare, unlike in kTypedCsv:
  // without types no field can be null, so the second message has N,,, where the typed output has
  // false,"","",.
  const std::string kUntypedCsv =
      "file,line,Id,Opened,Amount,Urgent,Name,body,separator\r\n"
      "M.TXT,1,000001,20260314,43464097,Y,alice,hello," +
      kSep + "\r\nM.TXT,4,000002,20260230,00000005,N,,," + kSep +
      "\r\nM.TXT,6,00003x,2026012,\"12,50\",X,bob,,\r\n";
  const TypedCase kCases[] = {
      {"JSON Lines", kFiles, {"-s", "S.INI", "M.TXT"}, kTypedJson, kSummary, 1},
      {"CSV: a null is an empty field, an empty text a quoted one",
       kFiles,
       {"-s", "S.INI", "-f", "csv", "M.TXT"},
       kTypedCsv,
       kSummary,
       1},
      {
          "the problems file, one line a value, keyed to the source",
          kFiles,
          {"-s", "S.INI", "--problems=p.jsonl", "M.TXT"},
          kTypedJson,
          kSummary,
          1,
          {{"p.jsonl", kProblems}},
      },
      {"an -o file is replaced, though values did not fit",
       {{"S.INI", kTypedSettings}, {"M.TXT", kSource}, {"OUT", "old"}},
       {"-s", "S.INI", "-o", "OUT", "M.TXT"},
       "",
       kSummary,
       1,
       {{"OUT", kTypedJson}}},
      {"--on-problem=fail stops at the first and leaves -o as it was",
       {{"S.INI", kTypedSettings}, {"M.TXT", kSource}, {"OUT", "old"}},
       {"-s", "S.INI", "-o", "OUT", "--on-problem=fail", "--problems", "p",
        "M.TXT", "M.TXT"},
       "",
       "tagstamp-export: M.TXT:4:14: field \"Opened\" (date %Y%m%d): "
       "\"20260230\": no such day in its month; the run stops here "
       "(--on-problem=fail)\n"
       "tagstamp-export: OUT: not replaced, as not every source was "
       "exported\n",
       1,
       {{"p", kProblems.substr(0, kProblems.find('\n') + 1)}}},
      {"--on-problem=fail: what came before is on standard output",
       kFiles,
       {"-s", "S.INI", "--on-problem=FAIL", "M.TXT"},
       kTypedJson.substr(0, kTypedJson.find('\n') + 1),
       "tagstamp-export: M.TXT:4:14: field \"Opened\" (date %Y%m%d): "
       "\"20260230\": no such day in its month; the run stops here "
       "(--on-problem=fail)\n",
       1},
      {"--on-problem=null, said, is the default",
       kFiles,
       {"-s", "S.INI", "--on-problem=null", "M.TXT"},
       kTypedJson,
       kSummary,
       1},
      {"--no-types writes what the settings without types give",
       kFiles,
       {"-s", "S.INI", "--no-types", "M.TXT"},
       kUntypedJson,
       "",
       0},
      {"settings without types give the same",
       {{"S.INI", kPlainSettings}, {"M.TXT", kSource}},
       {"-s", "S.INI", "M.TXT"},
       kUntypedJson,
       "",
       0},
      {"the CSV of settings without types: empty values as empty fields",
       {{"S.INI", kPlainSettings}, {"M.TXT", kSource}},
       {"-s", "S.INI", "-f", "csv", "--problems=p", "M.TXT"},
       kUntypedCsv,
       "",
       0,
       {{"p", ""}}},
      {"values that all fit",
       {{"S.INI", kTypedSettings},
        {"M.TXT", "000001 20260314 43464097 Y alice\r\n"}},
       {"-s", "S.INI", "-f", "csv", "--problems=p", "M.TXT"},
       "file,line,Id,Opened,Amount,Urgent,Name,body,separator\r\n"
       "M.TXT,1,1,2026-03-14,434640.97,true,alice,\"\",\r\n",
       "",
       0,
       {{"p", ""}}},
  };
  for (const TypedCase& c : kCases) {
    Run(c);
  }
}

// Sources exported at once still stop as one run: a source whose turn
// comes after the stop says nothing and writes nothing, however far it got
// on its own thread. The race is short, so the run is repeated.
TEST_F(TypedExport, AStopIsSaidOnceWhateverTheJobs) {
  WriteBytes("S.INI", kTypedSettings);
  WriteBytes("M.TXT", kSource);
  // The number of jobs has to stay the second argument, as the run to compare with is made by
  // overwriting args[1].
  const std::vector<std::string> args = {
      "-j",    "8",     "-s",    "S.INI", "--on-problem=fail",
      "M.TXT", "M.TXT", "M.TXT", "M.TXT", "M.TXT",
      "M.TXT", "M.TXT", "M.TXT"};
  ProgramOptions options;
  options.program = ExporterPath();
  std::vector<std::string> oneJob = args;
  oneJob[1] = "1";
  const RunResult expected = RunProgram(oneJob, options);
  // The run with one job sets what the others must match, so it is checked first: exactly one
  // line, the stop itself, with no summary after it. Were it wrong, 150 comparisons with it would
  // prove nothing, hence ASSERT.
  ASSERT_EQ(std::count(expected.stderrBytes.begin(), expected.stderrBytes.end(),
                       '\n'),
            1)
      << expected.stderrBytes;
  // ASSERT ends the test at the first run that differs, and the run's number is in the message.
  // Output is compared as well as errors, since a source after the stop might write its first
  // message, which fits, without saying a word.
  for (int i = 0; i < 150; ++i) {
    const RunResult run = RunProgram(args, options);
    ASSERT_EQ(run.stderrBytes, expected.stderrBytes) << "run " << i;
    ASSERT_EQ(run.stdoutBytes, expected.stdoutBytes) << "run " << i;
    ASSERT_EQ(run.exitStatus, expected.exitStatus) << "run " << i;
  }
}

TEST_F(TypedExport, ASettingsFileWhoseTypesCannotBeUsedIsRefused) {
  const std::string kBad =
      ";@ integer\r\nId,1,6,N\r\n;@ date %Y%m\r\n;@ text\r\n;@TODO\r\n"
      "; Amount\r\n;@ decimal(8,2) implied\r\nAmount,17,8,N\r\n"
      ";@ boolean Y\r\n";
  const std::string kRefused =
      "tagstamp-export: S.INI:1: a type above the first definition, which "
      "types nothing\n"
      "tagstamp-export: S.INI:3: the pattern '%Y%m' needs a year (%Y or %y), "
      "a month (%m) and a day (%d)\n"
      "tagstamp-export: S.INI:4: a second type for definition 1 (the first "
      "is on line 3)\n"
      "tagstamp-export: S.INI:7: a type not directly under a definition "
      "(line 6 above it is not one); a type types the definition on the line "
      "above it\n"
      "tagstamp-export: S.INI:9: 'boolean' needs its two values, true then "
      "false, for example boolean Y N\n"
      "tagstamp-export: S.INI: its types cannot be used as they stand; fix "
      "those lines, or give --no-types to export every value as text\n";
  // The refused run lists no changed files, so OUT must still hold "old" and p must not have been
  // created. In the second case the record "000001 x" ends before column 17, where Amount begins,
  // which gives an empty value and no error.
  const TypedCase kCases[] = {
      {"each line with its reason, and nothing written",
       {{"S.INI", kBad}, {"M.TXT", kSource}, {"OUT", "old"}},
       {"-s", "S.INI", "-o", "OUT", "--problems=p", "M.TXT"},
       "",
       kRefused,
       2},
      {"--no-types reads them as the comments they are to tagstamp",
       {{"S.INI", kBad}, {"M.TXT", "000001 x\r\n"}},
       {"-s", "S.INI", "--no-types", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":\"000001\","
       "\"Amount\":\"\"},\"record\":\"000001 x\",\"body\":[],\"separator\":"
       "null}\n",
       "",
       0},
      {"a ;@ line that is no type stays a comment, without a word",
       {{"S.INI", "Id,1,6,N\r\n;@TODO make it an integer\r\n;@\r\n"},
        {"M.TXT", "000001\r\n"}},
       {"-s", "S.INI", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":\"000001\"},"
       "\"record\":\"000001\",\"body\":[],\"separator\":null}\n",
       "",
       0},
  };
  for (const TypedCase& c : kCases) {
    Run(c);
  }
}

TEST_F(TypedExport, UsageAndTheProblemsFile) {
  const Files kFiles = {{"S.INI", kTypedSettings}, {"M.TXT", kSource}};
  // Ends the messages of the first three cases. The last one, where the problems file is also a
  // source, is expected without it.
  const std::string kTry = "Try 'tagstamp-export --help'.\n";
  // All of these exit with 2 and change no file. For the last case that is the point: M.TXT must
  // come through with its bytes intact, which the comparison of the directory in Run checks.
  const TypedCase kCases[] = {
      {"the problems file is no standard output",
       kFiles,
       {"-s", "S.INI", "--problems=-", "M.TXT"},
       "",
       "tagstamp-export: --problems writes a file, not standard output; name "
       "one\n" +
           kTry,
       2},
      {"the problems file is not the output",
       kFiles,
       {"-s", "S.INI", "-o", "x", "--problems=x", "M.TXT"},
       "",
       "tagstamp-export: --problems and --output name the same file; name "
       "two\n" +
           kTry,
       2},
      {"an unknown rule",
       kFiles,
       {"-s", "S.INI", "--on-problem=skip", "M.TXT"},
       "",
       "tagstamp-export: unknown problem rule 'skip' (null or fail)\n" + kTry,
       2},
      {"the problems file may not be a file the run reads",
       kFiles,
       {"-s", "S.INI", "--problems=M.TXT", "M.TXT"},
       "",
       "tagstamp-export: M.TXT: is the source M.TXT, which this run reads; "
       "name another output\n",
       2},
  };
  for (const TypedCase& c : kCases) {
    Run(c);
  }
}

// What a typed value is cut from: the blanks kept or trimmed, a code page's
// bytes decoded in what is said of it, standard input's name.
TEST_F(TypedExport, WhereAValueLiesAndWhatItHolds) {
  // Sum takes columns 1 to 8 and Who columns 10 to 13, so a value of Sum can have blanks before it
  // that are either kept or trimmed.
  const std::string kSettings =
      "Sum,1,8,N\r\n;@ decimal(6,2) point\r\nWho,10,4,N\r\n;@ integer\r\n";
  // The first two cases differ only in --keep-blanks. Sum then starts in column 1 or, trimmed, in
  // column 3, but the digit too many is in column 8 both times. Columns count bytes: the two bytes
  // of the UTF-8 letter fill 12 and 13. In CP437 that letter is the single byte 81, said as C3 BC.
  // Its literal is split before the 1, which would otherwise be read as part of the hexadecimal
  // escape.
  const TypedCase kCases[] = {
      {"the column of a value kept with its blanks",
       {{"S.INI", kSettings}, {"M.TXT", "  12.345 12\xC3\xBC\r\n"}},
       {"-s", "S.INI", "--keep-blanks", "--problems=p", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Sum\":null,\"Who\":null},"
       "\"record\":\"  12.345 12\xC3\xBC\",\"body\":[],\"separator\":null}\n",
       "tagstamp-export: 2 values do not fit their types and are written as "
       "null:\n"
       "tagstamp-export: field \"Sum\" (decimal(6,2) point), more than 2 "
       "digits after the point, which decimal(6,2) keeps: 1 value\n"
       "tagstamp-export:   M.TXT:1:8: \"  12.345\"\n"
       "tagstamp-export: field \"Who\" (integer), a byte that is not a digit: "
       "1 value\n"
       "tagstamp-export:   M.TXT:1:12: \"12\xC3\xBC\"\n",
       1,
       {{"p",
         "{\"file\":\"M.TXT\",\"line\":1,\"column\":1,\"at\":8,\"field\":"
         "\"Sum\",\"type\":\"decimal(6,2) point\",\"value\":\"  12.345\","
         "\"problem\":\"more than 2 digits after the point, which "
         "decimal(6,2) keeps\"}\n"
         "{\"file\":\"M.TXT\",\"line\":1,\"column\":10,\"at\":12,\"field\":"
         "\"Who\",\"type\":\"integer\",\"value\":\"12\xC3\xBC\",\"problem\":"
         "\"a byte that is not a digit\"}\n"}}},
      {"the column of a value past the blanks trimmed off it",
       {{"S.INI", kSettings}, {"M.TXT", "  12.345 12\xC3\xBC\r\n"}},
       {"-s", "S.INI", "--problems=p", "M.TXT"},
       "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Sum\":null,\"Who\":null},"
       "\"record\":\"  12.345 12\xC3\xBC\",\"body\":[],\"separator\":null}\n",
       "tagstamp-export: 2 values do not fit their types and are written as "
       "null:\n"
       "tagstamp-export: field \"Sum\" (decimal(6,2) point), more than 2 "
       "digits after the point, which decimal(6,2) keeps: 1 value\n"
       "tagstamp-export:   M.TXT:1:8: \"12.345\"\n"
       "tagstamp-export: field \"Who\" (integer), a byte that is not a digit: "
       "1 value\n"
       "tagstamp-export:   M.TXT:1:12: \"12\xC3\xBC\"\n",
       1,
       {{"p",
         "{\"file\":\"M.TXT\",\"line\":1,\"column\":3,\"at\":8,\"field\":"
         "\"Sum\",\"type\":\"decimal(6,2) point\",\"value\":\"12.345\","
         "\"problem\":\"more than 2 digits after the point, which "
         "decimal(6,2) keeps\"}\n"
         "{\"file\":\"M.TXT\",\"line\":1,\"column\":10,\"at\":12,\"field\":"
         "\"Who\",\"type\":\"integer\",\"value\":\"12\xC3\xBC\",\"problem\":"
         "\"a byte that is not a digit\"}\n"}}},
      {"a value of a code page is said in UTF-8",
       {{"S.INI", kSettings},
        {"M.TXT",
         "1.5      \x81"
         "1\r\n"}},
       {"-s", "S.INI", "-e", "CP437", "-f", "csv", "M.TXT"},
       "file,line,Sum,Who,body,separator\r\nM.TXT,1,1.50,,\"\",\r\n",
       "tagstamp-export: 1 value does not fit its type and is written as "
       "null:\n"
       "tagstamp-export: field \"Who\" (integer), a byte that is not a digit: "
       "1 value\n"
       "tagstamp-export:   M.TXT:1:10: \"\xC3\xBC"
       "1\"\n",
       1},
  };
  for (const TypedCase& c : kCases) {
    Run(c);
  }
}

// The places said of a cause stop at three; the problems file has every
// one.
TEST_F(TypedExport, TheFirstPlacesOfEachCauseAreSaid) {
  std::string source;
  for (int i = 1; i <= 5; ++i) {
    source += "1" + std::to_string(i) + "x\r\n" + kSep + "\r\n";
  }
  WriteBytes("S.INI", "N,1,3,N\r\n;@ integer\r\n");
  WriteBytes("M.TXT", source);
  ProgramOptions options;
  options.program = ExporterPath();
  const RunResult run =
      RunProgram({"-s", "S.INI", "--problems=p", "M.TXT"}, options);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.stderrBytes,
            "tagstamp-export: 5 values do not fit their types and are "
            "written as null:\n"
            "tagstamp-export: field \"N\" (integer), a byte that is not a "
            "digit: 5 values\n"
            "tagstamp-export:   M.TXT:1:3: \"11x\"\n"
            "tagstamp-export:   M.TXT:3:3: \"12x\"\n"
            "tagstamp-export:   M.TXT:5:3: \"13x\"\n"
            "tagstamp-export:   and 2 more\n");
  // A problems file that was not written reads as empty here, so the count below fails with 0
  // instead of the test breaking off.
  const std::string problems = ReadBytes("p").value_or("");
  EXPECT_EQ(std::count(problems.begin(), problems.end(), '\n'), 5);
}

}  // namespace
}  // namespace tagstamp
