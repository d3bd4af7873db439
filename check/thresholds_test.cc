// Each share and count the checker's findings rest on, with a case on each
// side of it: the named constant moved by one record, or one column, moves
// the verdict.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "check/propose.h"
#include "check/report.h"
#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

const std::string kSep(37, '-');

// A source of `count` messages, the record of message i made by `record`.
std::string Messages(std::int64_t count,
                     const std::function<std::string(std::int64_t)>& record) {
  std::string source;
  for (std::int64_t i = 0; i < count; ++i) {
    source += record(i) + "\r\nbody\r\n" + kSep + "\r\n";
  }
  return source;
}

// The line of the record of message i, as Messages lays them out.
std::int64_t LineOf(std::int64_t i) { return 3 * i + 1; }

ProgramOptions Checker() {
  ProgramOptions options;
  options.program = CheckerPath();
  return options;
}

// The checker's JSON report on the settings and source.
nlohmann::json Checked(const std::string& settings, const std::string& source) {
  WriteBytes("S.INI", settings);
  WriteBytes("M.TXT", source);
  const RunResult run = RunProgram({"-f", "json", "S.INI", "M.TXT"}, Checker());
  EXPECT_NE(run.exitStatus, 2) << run.stderrBytes;
  return nlohmann::json::parse(run.stdoutBytes);
}

// The finding of a cause, or null.
nlohmann::json FindingOf(const nlohmann::json& report,
                         const std::string& cause) {
  for (const auto& finding : report["findings"]) {
    if (finding["cause"] == cause) {
      return finding;
    }
  }
  return nullptr;
}

// The starts of the fields the checker proposes for the source.
std::vector<std::int64_t> Proposed(const std::string& source,
                                   std::string* warnings = nullptr) {
  WriteBytes("M.TXT", source);
  const RunResult run = RunProgram({"--propose", "M.TXT"}, Checker());
  if (warnings != nullptr) {
    *warnings = run.stderrBytes;
  }
  std::vector<std::int64_t> starts;
  std::size_t at = 0;
  const std::string& text = run.stdoutBytes;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 2;
    if (!line.empty() && line[0] != ';') {
      starts.push_back(std::stoll(line.substr(line.find(',') + 1)));
    }
  }
  return starts;
}

// `n` digits, from i.
std::string Digits(std::int64_t i, std::size_t n) {
  std::string digits = std::to_string(i % 100000000 + 100000000);
  return digits.substr(digits.size() - n);
}

using Thresholds = FreshDirectoryTest;

// A few records: bytes past the layout's end in at most kFewShare of the
// records are a remark (a note); in one more, a field is missing (a
// problem).
TEST_F(Thresholds, AFewRecords) {
  constexpr std::int64_t kRecords = 100;
  const auto few = static_cast<std::int64_t>(kFewShare * kRecords);
  for (const std::int64_t remarks : {few, few + 1}) {
    SCOPED_TRACE(remarks);
    const auto report =
        Checked("A,1,4,N\r\n", Messages(kRecords, [&](std::int64_t i) {
                  return Digits(i, 4) + (i < remarks ? "  SEE NOTE" : "");
                }));
    EXPECT_EQ(FindingOf(report, "remark-past-layout").is_null(), remarks > few);
    EXPECT_EQ(FindingOf(report, "bytes-past-layout").is_null(), remarks <= few);
  }
}

// Nearly every record: a value left blank where all but kNearlyEveryShare
// of the records fill the field is odd (a note); one more blank, and
// blanks are the field's own.
TEST_F(Thresholds, NearlyEveryRecord) {
  constexpr std::int64_t kRecords = 200;
  const auto allowed =
      static_cast<std::int64_t>((1 - kNearlyEveryShare) * kRecords + 0.5);
  for (const std::int64_t blanks : {allowed, allowed + 1}) {
    SCOPED_TRACE(blanks);
    const auto report = Checked(
        "A,1,4,N\r\nB,6,3,N\r\n", Messages(kRecords, [&](std::int64_t i) {
          return Digits(i, 4) + " " + (i < blanks ? "   " : Digits(i, 3));
        }));
    const auto odd = FindingOf(report, "odd-values");
    EXPECT_EQ(odd.is_null(), blanks > allowed) << report["findings"];
    if (!odd.is_null()) {
      EXPECT_EQ(odd["count"], blanks);
      EXPECT_EQ(odd["places"][0]["line"], LineOf(0));
    }
  }
}

// A gutter: a column that all but kNearlyEveryShare of the records leave
// blank parts two fields in a proposal, and is no field's; filled in one
// more record, it is a column of its own between them.
TEST_F(Thresholds, AGutterOfNearlyEveryRecord) {
  constexpr std::int64_t kRecords = 200;
  const auto allowed =
      static_cast<std::int64_t>((1 - kNearlyEveryShare) * kRecords + 0.5);
  for (const std::int64_t filled : {allowed, allowed + 1}) {
    SCOPED_TRACE(filled);
    const auto starts = Proposed(Messages(kRecords, [&](std::int64_t i) {
      return Digits(i, 4) + (i < filled ? "9" : " ") + Digits(i * 7, 4);
    }));
    const std::vector<std::int64_t> expected =
        filled > allowed ? std::vector<std::int64_t>{1, 5, 6}
                         : std::vector<std::int64_t>{1, 6};
    EXPECT_EQ(starts, expected);
  }
}

// One kind of byte: a change from digits to letters parts two packed
// fields when each column holds its kind in at least kOneKindShare of the
// records that fill it.
TEST_F(Thresholds, OneKindOfByte) {
  constexpr std::int64_t kRecords = 100;
  const auto others =
      static_cast<std::int64_t>((1 - kOneKindShare) * kRecords + 0.5);
  for (const std::int64_t digits : {others, others + 1}) {
    SCOPED_TRACE(digits);
    const auto starts = Proposed(Messages(kRecords, [&](std::int64_t i) {
      const char at5 = i < digits ? static_cast<char>('0' + i % 10)
                                  : static_cast<char>('K' + i % 10);
      return Digits(i, 4) + at5 + "QXZ";
    }));
    const std::vector<std::int64_t> expected =
        digits > others ? std::vector<std::int64_t>{1}
                        : std::vector<std::int64_t>{1, 5};
    EXPECT_EQ(starts, expected);
  }
}

// One recurring byte: a / in at least kOneByteShare of the records that
// fill its column belongs to the date around it; in fewer, the digits on
// each side of it part from it.
TEST_F(Thresholds, OneRecurringByte) {
  constexpr std::int64_t kRecords = 100;
  const auto others =
      static_cast<std::int64_t>((1 - kOneByteShare) * kRecords + 0.5);
  for (const std::int64_t dashes : {others, others + 1}) {
    SCOPED_TRACE(dashes);
    const auto starts = Proposed(Messages(kRecords, [&](std::int64_t i) {
      return Digits(i, 2) + (i < dashes ? "-" : "/") + Digits(i * 3, 2);
    }));
    EXPECT_EQ(starts.size() == 1, dashes <= others);
    WriteBytes("S.INI", "D,1,5,N\r\n");
    const RunResult run =
        RunProgram({"-f", "json", "S.INI", "M.TXT"}, Checker());
    const auto report = nlohmann::json::parse(run.stdoutBytes);
    EXPECT_EQ(report["source"]["columns"][2]["constant"].is_null(),
              dashes > others);
  }
}

// Where values end: a field of letters that ends at varying columns gives
// way to a packed one of letters that every record fills when the share of
// records that fill the column changes by at least kEdgeStep.
TEST_F(Thresholds, WhereValuesEnd) {
  constexpr std::int64_t kRecords = 100;
  const auto step = static_cast<std::int64_t>(kEdgeStep * kRecords + 0.5);
  for (const std::int64_t shorter : {step, step - 1}) {
    SCOPED_TRACE(shorter);
    const auto starts = Proposed(Messages(kRecords, [&](std::int64_t i) {
      return std::string(i < shorter ? "ABCD " : "ABCDE") + "QRS";
    }));
    const std::vector<std::int64_t> expected =
        shorter >= step ? std::vector<std::int64_t>{1, 6}
                        : std::vector<std::int64_t>{1};
    EXPECT_EQ(starts, expected);
  }
}

// A right-aligned value begins where the share that fills a column drops
// and rises back within kRiseWithin columns; rising back further away, it
// is the tail of the value before.
TEST_F(Thresholds, ARightAlignedValueRisesBackWithin) {
  constexpr std::int64_t kRecords = 100;
  for (const std::int64_t width : {kRiseWithin, kRiseWithin + 1}) {
    SCOPED_TRACE(width);
    const auto starts = Proposed(Messages(kRecords, [&](std::int64_t i) {
      // Half the amounts take one column, the rest all the width; none
      // parts from the letter before it by a blank.
      const std::string amount =
          i % 2 == 0
              ? std::string(static_cast<std::size_t>(width) - 1, ' ') + "7"
              : std::string(static_cast<std::size_t>(width), '9');
      return "5" + amount;
    }));
    const std::vector<std::int64_t> expected =
        width <= kRiseWithin ? std::vector<std::int64_t>{1, 2}
                             : std::vector<std::int64_t>{1};
    EXPECT_EQ(starts, expected);
  }
}

// Runs across, and nearby: a boundary that letters run across in at least
// kRunsAcrossShare of the records that fill both sides is misplaced when a
// gutter the layout leaves alone is within kNearbyColumns of it.
TEST_F(Thresholds, ABoundaryThatWordsRunAcross) {
  constexpr std::int64_t kRecords = 100;
  const auto others =
      static_cast<std::int64_t>((1 - kRunsAcrossShare) * kRecords + 0.5);
  struct Case {
    std::int64_t digits;
    std::int64_t gutterAfter;
    bool misplaced;
  };
  const Case kCases[] = {
      {others, 4 + kNearbyColumns, true},
      {others + 1, 4 + kNearbyColumns, false},
      {0, 4 + kNearbyColumns + 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.digits) + " " +
                 std::to_string(c.gutterAfter));
    // Letters to the gutter, then letters; the layout parts them after
    // column 4.
    const auto width = static_cast<std::size_t>(c.gutterAfter);
    const auto report = Checked("A,1,4,N\r\nB,5,12,N\r\n",
                                Messages(kRecords, [&](std::int64_t i) {
                                  std::string record(width, 'M');
                                  record[4] = i < c.digits ? '7' : 'N';
                                  return record + " ZZZZ";
                                }));
    const auto misplaced = FindingOf(report, "boundary-misplaced");
    EXPECT_EQ(!misplaced.is_null(), c.misplaced) << report["findings"];
    if (!misplaced.is_null()) {
      EXPECT_EQ(misplaced["after"], 4);
      EXPECT_EQ(misplaced["dataAfter"], c.gutterAfter);
    }
  }
}

// A record that does not fit: kUnfitColumns columns of another kind than
// the profile's make a record suspect, and shifted when a move takes them
// away; one fewer, and it is not.
TEST_F(Thresholds, ARecordThatDoesNotFit) {
  constexpr std::int64_t kRecords = 100;
  for (const std::int64_t columns : {kUnfitColumns, kUnfitColumns - 1}) {
    SCOPED_TRACE(columns);
    // Letters and digits by turns: moved by one, every column is of the
    // other kind.
    std::string shape;
    for (std::int64_t c = 0; c < columns; ++c) {
      shape += c % 2 == 0 ? 'A' : '1';
    }
    const auto report = Checked(
        "A,1," + std::to_string(columns) + ",N\r\n",
        Messages(kRecords, [&](std::int64_t i) {
          return i == 50 ? " " + shape.substr(0, shape.size() - 1) : shape;
        }));
    const auto shifted = FindingOf(report, "shifted-records");
    EXPECT_EQ(!shifted.is_null(), columns >= kUnfitColumns)
        << report["findings"];
    if (!shifted.is_null()) {
      EXPECT_EQ(shifted["shift"], 1);
      EXPECT_EQ(shifted["places"][0]["line"], LineOf(50));
    }
  }
}

// A record that fits at no shift: its odd columns are at least kUnfitShare
// of those the profile has a kind for.
TEST_F(Thresholds, ARecordThatFitsAtNoShift) {
  constexpr std::int64_t kRecords = 100;
  constexpr std::int64_t kColumns = 40;
  const auto least = static_cast<std::int64_t>(kUnfitShare * kColumns + 0.5);
  for (const std::int64_t odd : {least, least - 1}) {
    SCOPED_TRACE(odd);
    const auto report =
        Checked("A,1,40,N\r\n", Messages(kRecords, [&](std::int64_t i) {
                  std::string record(static_cast<std::size_t>(kColumns), 'Q');
                  if (i == 30) {
                    // Digits at every other column from the second, where no
                    // move takes them all away.
                    for (std::int64_t c = 0; c < odd; ++c) {
                      record[static_cast<std::size_t>(1 + 2 * c)] = '5';
                    }
                  }
                  return record;
                }));
    EXPECT_EQ(FindingOf(report, "unfit-records").is_null(), odd < least)
        << report["findings"];
  }
}

// The records kept for the profile: a shifted record among the first
// kProfileRecords and one after them are named alike.
TEST_F(Thresholds, TheRecordsKeptForTheProfile) {
  const std::int64_t records = kProfileRecords + 100;
  const std::set<std::int64_t> shiftedAt = {kProfileRecords - 1,
                                            kProfileRecords};
  const auto report =
      Checked("A,1,2,N\r\nB,4,4,N\r\n", Messages(records, [&](std::int64_t i) {
                const std::string record = "AB " + Digits(i, 4);
                return shiftedAt.count(i) > 0 ? " " + record : record;
              }));
  const auto shifted = FindingOf(report, "shifted-records");
  ASSERT_FALSE(shifted.is_null()) << report["findings"];
  EXPECT_EQ(shifted["count"], 2);
  EXPECT_EQ(shifted["places"][0]["line"], LineOf(kProfileRecords - 1));
  EXPECT_EQ(shifted["places"][1]["line"], LineOf(kProfileRecords));
}

// The places kept: kPlacesKept in the JSON form, kPlacesShown in the text,
// and how many more.
TEST_F(Thresholds, ThePlacesKeptAndShown) {
  const auto many = static_cast<std::int64_t>(kPlacesKept) + 1;
  const std::string settings = "A,1,4,N\r\nB,6,3,N\r\n";
  const std::string source = Messages(many * 3, [&](std::int64_t i) {
    return Digits(i, 4) + (i % 3 == 0 ? "X" : " ") + Digits(i, 3);
  });
  const auto report = Checked(settings, source);
  const auto unclaimed = FindingOf(report, "unclaimed-bytes");
  ASSERT_FALSE(unclaimed.is_null());
  EXPECT_EQ(unclaimed["count"], many);
  EXPECT_EQ(unclaimed["places"].size(), kPlacesKept);
  EXPECT_EQ(unclaimed["more"], 1);
  const RunResult text = RunProgram({"S.INI", "M.TXT"}, Checker());
  EXPECT_NE(text.stdoutBytes.find(
                "    M.TXT:" + std::to_string(LineOf(3 * (kPlacesShown - 1))) +
                ":5\n    and " +
                std::to_string(many - static_cast<std::int64_t>(kPlacesShown)) +
                " more\n"),
            std::string::npos)
      << text.stdoutBytes;
}

// The proposal keeps to kMostProposed definitions, and says what it joined;
// at that many, it joins none.
TEST_F(Thresholds, TheMostDefinitionsProposed) {
  for (const std::int64_t fields : {kMostProposed, kMostProposed + 1}) {
    SCOPED_TRACE(fields);
    std::string warnings;
    const auto starts =
        Proposed(Messages(10,
                          [&](std::int64_t) {
                            std::string record;
                            for (std::int64_t f = 0; f < fields; ++f) {
                              record += "X ";
                            }
                            return record;
                          }),
                 &warnings);
    EXPECT_EQ(static_cast<std::int64_t>(starts.size()),
              std::min(fields, kMostProposed));
    EXPECT_EQ(warnings.empty(), fields <= kMostProposed) << warnings;
  }
}

// The proposal's flags keep each output line of the converter within
// kOutputLineWidth columns: a field that would pass them begins a line.
TEST_F(Thresholds, TheOutputLineWidth) {
  // Code1 (5 + 1 + 30) and Code2 (5 + 1 + n), with two blanks between.
  for (const std::int64_t second :
       {kOutputLineWidth - 44, kOutputLineWidth - 43}) {
    SCOPED_TRACE(second);
    WriteBytes("M.TXT", Messages(10, [&](std::int64_t) {
                 return std::string(30, '7') + "  " +
                        std::string(static_cast<std::size_t>(second), 'K');
               }));
    const RunResult run = RunProgram({"--propose", "M.TXT"}, Checker());
    const std::string& text = run.stdoutBytes;
    const std::size_t last = text.rfind("\r\n", text.size() - 3);
    EXPECT_EQ(text.substr(last + 2, text.size() - last - 4).back(),
              second <= kOutputLineWidth - 44 ? 'N' : 'Y')
        << text;
  }
}

}  // namespace
}  // namespace tagstamp
