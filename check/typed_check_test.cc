// The checker and declared types, end to end: each ;@ line's verdict, the
// lines the exporter refuses and those that stay comments, every typed value
// of the whole source read as its type, and the warning for an integer
// wider than a double keeps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

// A line of 37 dashes closes each message in the sources below. A last record with no such line
// after it is still read and counted.
const std::string kSep(37, '-');

// Checks nothing about the run itself, so each test has to look at the exit status and output it
// depends on.
RunResult RunChecker(const std::vector<std::string>& args) {
  ProgramOptions options;
  options.program = CheckerPath();
  return RunProgram(args, options);
}

// The text from the line that begins with `head` up to the next empty
// line.
std::string Section(const std::string& text, const std::string& head) {
  // The newline in front ties `head` to the start of a line, so a mention in mid-line does not
  // match. It also means that a head on the very first line of the text is not found.
  const std::size_t at = text.find("\n" + head);
  if (at == std::string::npos) {
    return "(no " + head + ")";
  }
  const std::size_t end = text.find("\n\n", at + 1);
  // A length of `end - at` counted from `at + 1` takes in the first of the two newlines, so the
  // section keeps the line end of its last line and expected texts finish with \n.
  return text.substr(at + 1,
                     end == std::string::npos ? std::string::npos : end - at);
}

using TypedCheck = FreshDirectoryTest;

TEST_F(TypedCheck, SaysWhatEachTypeLineDoes) {
  WriteBytes("S.INI",
             ";@ integer\r\nId,1,6,N\r\n;@ integer\r\n;@ text\r\n"
             ";@TODO a date\r\nOn,8,8,N\r\n;@ date %d%m%y\r\n"
             "Sum,17,8,N\r\n;@ decimal(8,2) implied\r\n");
  const RunResult run = RunChecker({"S.INI"});
  // The three refused lines are gathered into one problem and the comment line into one note,
  // hence the closing count of 1 and 1 for four lines.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(
      run.stdoutBytes,
      "S.INI:1: type that the exporter refuses: a type above the first "
      "definition, which types nothing\n"
      "S.INI:2: definition 1: label \"Id\", start 1, length 6, same line\n"
      "S.INI:3: type of definition 1: integer\n"
      "S.INI:4: type that the exporter refuses: a second type for definition "
      "1 (the first is on line 3)\n"
      "S.INI:5: a comment: ;@ followed by no type word (text, integer, "
      "decimal(P,S), date, time or boolean)\n"
      "S.INI:6: definition 2: label \"On\", start 8, length 8, same line\n"
      "S.INI:7: type that the exporter refuses: the pattern '%d%m%y' has a "
      "two-digit year (%y), which needs 'pivot YYYY', the first of the "
      "hundred years it stands for: the engines that read dates disagree on "
      "it\n"
      "S.INI:8: definition 3: label \"Sum\", start 17, length 8, same line\n"
      "S.INI:9: type of definition 3: decimal(8,2) implied\n"
      "S.INI: 3 definitions kept, 0 lines ignored\n"
      "S.INI: columns 7, 16 are not used\n"
      "\n"
      "Problems:\n"
      "  3 type lines (;@) are wrong as they stand, and tagstamp-export "
      "refuses the\n"
      "    settings file for them; each line above says why\n"
      "    S.INI:1\n"
      "    S.INI:4\n"
      "    S.INI:7\n"
      "\n"
      "Notes:\n"
      "  1 line begins with ;@ but holds no type, and stays a comment; a type "
      "is ;@,\n"
      "    a blank and a type word\n"
      "    S.INI:5\n"
      "\n"
      "1 problem, 1 note: exit status 1\n");
}

TEST_F(TypedCheck, TheJsonFormSaysWhatEachTypeLineDoes) {
  WriteBytes("S.INI", "Id,1,6,N\r\n;@ integer\r\n;@ text\r\n;@TODO\r\n");
  const RunResult run = RunChecker({"-f", "json", "S.INI"});
  const nlohmann::json lines =
      nlohmann::json::parse(run.stdoutBytes)["settings"]["lines"];
  EXPECT_EQ(lines[1]["type"],
            nlohmann::json::parse("{\"types\":1,\"declared\":\"integer\"}"));
  EXPECT_EQ(lines[2]["type"]["refused"],
            "a second type for definition 1 (the first is on line 2)");
  EXPECT_TRUE(lines[3]["type"].contains("note"));
  // Asked with `contains` because `lines` is const, and operator[] on a const JSON object requires
  // the key to exist.
  EXPECT_FALSE(lines[0].contains("type"));
}

TEST_F(TypedCheck, ReadsEveryTypedValueOfTheSource) {
  // Id fills columns 1-6, On 8-15 and Who 17-20. Who has no type line, so it is absent from the
  // expected table.
  WriteBytes("S.INI",
             "Id,1,6,N\r\n;@ integer\r\nOn,8,8,N\r\n;@ date %Y%m%d\r\n"
             "Who,17,4,N\r\n");
  std::string source;
  for (int i = 1; i <= 8; ++i) {
    // Message 3 has a day that February lacks, and messages 6 to 8 have seven digits and a blank.
    // Messages 1, 2, 4 and 5 hold a good date, which gives the 4 that fit.
    const std::string date = i == 3   ? "20260230"
                             : i >= 6 ? "2026010 "
                                      : "20260101";
    source +=
        "00000" + std::to_string(i) + " " + date + " abc\r\n" + kSep + "\r\n";
  }
  // The ninth record has ten blanks after its Id, so On is blank and abc still starts at column
  // 17. On then adds up to 4 + 1 + 4 = 9 records.
  source += "00009x          abc\r\n";
  WriteBytes("M.TXT", source);
  const RunResult run = RunChecker({"S.INI", "M.TXT"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(Section(run.stdoutBytes, "Types:"),
            "Types:\n"
            "  field  type         values\n"
            "  Id     integer      8 fit, 0 blank, 1 does not fit\n"
            "  On     date %Y%m%d  4 fit, 1 blank, 4 do not fit\n");
  EXPECT_EQ(Section(run.stdoutBytes, "Problems:"),
            "Problems:\n"
            "  1 value of field \"On\" does not fit its type date %Y%m%d: no "
            "such day in its\n"
            "    month; tagstamp-export writes it as null\n"
            "    M.TXT:5:14: \"20260230\"\n"
            "  3 values of field \"On\" do not fit its type date %Y%m%d: "
            "shorter than the\n"
            "    pattern '%Y%m%d'; tagstamp-export writes them as null\n"
            "    M.TXT:11:15: \"2026010\"\n"
            "    M.TXT:13:15: \"2026010\"\n"
            "    M.TXT:15:15: \"2026010\"\n"
            "  1 value of field \"Id\" does not fit its type integer: a byte "
            "that is not a\n"
            "    digit; tagstamp-export writes it as null\n"
            "    M.TXT:17:6: \"00009x\"\n");
  const RunResult html = RunChecker({"-f", "html", "S.INI", "M.TXT"});
  EXPECT_NE(html.stdoutBytes.find("<h2>Types</h2>"), std::string::npos);
  EXPECT_NE(html.stdoutBytes.find("4 fit, 1 blank, 4 do not fit"),
            std::string::npos);
  const RunResult json = RunChecker({"-f", "json", "S.INI", "M.TXT"});
  const nlohmann::json report = nlohmann::json::parse(json.stdoutBytes);
  EXPECT_EQ(report["source"]["fields"][1]["type"],
            nlohmann::json::parse("{\"declared\":\"date %Y%m%d\",\"fit\":4,"
                                  "\"blank\":1,\"fail\":4}"));
  // An untyped field carries the key with a null value, unlike a settings line, which leaves the
  // key out.
  EXPECT_TRUE(report["source"]["fields"][2]["type"].is_null());
  bool found = false;
  for (const auto& finding : report["findings"]) {
    // Three findings share this cause; the count of 3 singles out the short dates, as the other
    // two count 1 each.
    if (finding["cause"] == "values-not-of-type" && finding["count"] == 3) {
      found = true;
      // The value is reported without the blank that pads it to the field's eight columns.
      EXPECT_EQ(finding["places"][0]["value"], "2026010");
      EXPECT_EQ(finding["places"][0]["column"], 15);
      EXPECT_EQ(finding["definition"], 2);
    }
  }
  // The checks in the loop run only on a match, so without this one a missing finding would pass
  // unnoticed.
  EXPECT_TRUE(found) << json.stdoutBytes;
}

TEST_F(TypedCheck, ValuesThatAllFitAreNoProblem) {
  WriteBytes("S.INI", "Id,1,6,N\r\n;@ integer\r\nWho,8,3,N\r\n");
  // The second record leaves Id blank. A blank is counted apart from the values that do not fit,
  // so it raises no problem and the exit status stays 0.
  WriteBytes("M.TXT", "000001 abc\r\n" + kSep + "\r\n      \r\n");
  const RunResult run = RunChecker({"S.INI", "M.TXT"});
  EXPECT_EQ(Section(run.stdoutBytes, "Types:"),
            "Types:\n"
            "  field  type     values\n"
            "  Id     integer  1 fit, 1 blank, 0 do not fit\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stdoutBytes.find("Problems:"), std::string::npos)
      << run.stdoutBytes;
}

// jq and JavaScript read a JSON number as a double, exact to 15 digits
// whatever they are: an integer field of 16 columns is warned of, one of 15
// is not.
TEST_F(TypedCheck, AnIntegerWiderThanADoubleKeepsIsWarnedOf) {
  // The fields overlap on purpose: all start at column 1 and differ in width. Text is the widest
  // but has no type line, so it must not be warned of.
  WriteBytes("S.INI",
             "Fifteen,1,15,N\r\n;@ integer\r\nSixteen,1,16,N\r\n;@ integer\r\n"
             "Text,1,20,N\r\n");
  const RunResult run = RunChecker({"S.INI"});
  EXPECT_EQ(run.stdoutBytes.find("S.INI:1: warning: its integers"),
            std::string::npos);
  // The warning stands at the definition's line, 3, and not at its type line, 4. The decimal it
  // suggests takes its 16 digits from the field's width.
  EXPECT_NE(run.stdoutBytes.find(
                "S.INI:3: warning: its integers may have more than 15 digits, "
                "which jq and JavaScript do not keep exactly (they read a "
                "JSON number as a double); decimal(16,0) point is written as "
                "a string of its exact digits\n"),
            std::string::npos)
      << run.stdoutBytes;
  EXPECT_EQ(run.stdoutBytes.find("S.INI:5: warning: its integers"),
            std::string::npos);
}

// --propose reads the files again for the values of each field it
// proposes, and puts the type all of them fit under it as a comment, never
// as a ;@ line; digits with zeros in front stay text.
TEST_F(TypedCheck, AProposalSaysWhichTypeEachFieldsValuesFit) {
  std::string source;
  // The blank after 7.25 pads it to five columns, so that the last field stays at column 23 in
  // every row. 20240229 is a real leap day and has to count as a date that fits.
  const char* kRows[][4] = {{"000417", "20260314", "12.50", "Y"},
                            {"000418", "20251231", "7.25 ", "N"},
                            {"000419", "20240229", "99.00", "N"}};
  for (const auto& row : kRows) {
    source += std::string(row[0]) + " " + row[1] + " " + row[2] + " " + row[3] +
              "\r\n" + kSep + "\r\n";
  }
  WriteBytes("M.TXT", source);
  const RunResult run = RunChecker({"--propose", "M.TXT"});
  EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
  const std::string& out = run.stdoutBytes;
  // The searched text starts at the comma after the label, so the test does not depend on the
  // label the proposal picks.
  EXPECT_NE(out.find(",8,8,N\r\n; a type that fits: ;@ date %Y%m%d (3 of 3 "
                     "values)\r\n"),
            std::string::npos)
      << out;
  // The precision counts digits and not columns: 12.50 takes five columns but has four digits, two
  // of them after the point.
  EXPECT_NE(out.find(",17,5,N\r\n; a type that fits: ;@ decimal(4,2) point "
                     "(3 of 3 values)\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(",23,1,N\r\n; a type that fits: ;@ boolean Y N (3 of "
                     "3 values)\r\n"),
            std::string::npos)
      << out;
  // The definition of the first field is followed directly by a different comment, which shows
  // that no type was suggested for 000417 and the like.
  EXPECT_NE(out.find(",1,6,N\r\n; columns"), std::string::npos) << out;
  EXPECT_EQ(out.find("\r\n;@"), std::string::npos) << out;
  // Standard input is read once: the fields are proposed without types.
  ProgramOptions options;
  options.program = CheckerPath();
  options.in = Stdin::kBytes;
  // The bytes are the same as in M.TXT, so the missing type comments can only come from reading
  // standard input.
  options.stdinBytes = source;
  const RunResult piped = RunProgram({"--propose", "-"}, options);
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.stdoutBytes.find("a type that fits"), std::string::npos);
}

}  // namespace
}  // namespace tagstamp
