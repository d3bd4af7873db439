// The generator of archives, held to what its cases claim: a seed gives the
// same bytes everywhere; the converter, run end to end, cuts each clean
// record into the values drawn for it; and every spoiled record is on the
// line the truth names, spoiled as it says.
#include "check/generated_archives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "testing/files.h"
#include "testing/program.h"

namespace tagstamp {
namespace {

// Generated cases are checked here by reading their bytes a second way and comparing the result
// with what each case says of itself. The helpers split a source into lines and find the record
// lines in it, or cut the converter's output back into messages and rebuild what it should have
// written. The end-to-end tests put settings and source into the fixture's directory, run the
// program there and read OUT.TXT back. The other tests look at the generated data alone: its
// bytes, its layout, the evidence for its starts and the files WriteCase leaves on disk.
const std::string kSep(37, '-');
// Members left out of this list would stay false, so a new kind of dirt in DirtSet has to be added
// here too before the tests that spoil everything can cover it.
const DirtSet kAllDirt{.shifted = true,
                       .truncatedLast = true,
                       .lineFeedEnds = true,
                       .fieldMoved = true,
                       .fieldNarrow = true,
                       .remark = true};

// Folds the settings, the source and the truth into one number, so that a changed byte in one of
// them shows in the pinned values. The arithmetic is unsigned and 64 bits wide, and wraps the same
// way everywhere.
std::uint64_t Fingerprint(const GeneratedCase& generated) {
  std::uint64_t hash = 0xCBF29CE484222325U;
  for (const std::string& part :
       {generated.settings, generated.source, TruthJson(generated)}) {
    for (const char byte : part) {
      // Whether char is signed depends on the platform; without the cast a byte of 0x80 or more
      // could widen to a negative value and flip the high bits of the hash.
      hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001B3U;
    }
    // Marks where a part ends. Without it, bytes moved from the end of the settings to the front
    // of the source would leave the fingerprint as it was.
    hash = (hash ^ 0xFFU) * 0x100000001B3U;
  }
  return hash;
}

// The lines of a file as tagstamp reads them: CR LF or a lone CR ends a
// line; an LF alone ends none, and a CR right after an LF stays in the
// line with it; a last line without a line end still counts.
std::vector<std::string> TagstampLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    // A CR ends the line unless the byte before it in the same line is an LF. So "a", LF, CR, LF,
    // "b", CR, LF is one line: the first CR and the LF after it are kept as data, and the CR after
    // "b" ends it.
    if (byte == '\r' && !(open && !line.empty() && line.back() == '\n')) {
      lines.push_back(line);
      line.clear();
      open = false;
      // Takes CR LF as one line end; otherwise the LF would become the first byte of the next
      // line.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        ++i;
      }
      continue;
    }
    open = true;
    line += byte;
  }
  // Holds for a last line with bytes but no line end. A source that ends in CR LF adds no empty
  // line here, which keeps the count equal to the case's own.
  if (open) {
    lines.push_back(line);
  }
  return lines;
}

// The line number is 1-based, as in GeneratedRecord, so the two compare directly; the text comes
// without its line end.
struct FoundRecord {
  std::int64_t line = 0;
  std::string text;
};

// The record lines among tagstamp's lines: the first non-empty line, and
// the first non-empty one after each separator.
std::vector<FoundRecord> RecordLines(const std::vector<std::string>& lines) {
  std::vector<FoundRecord> records;
  // Begins true because no separator stands before the first message.
  bool expectRecord = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      continue;
    }
    // Tested before the separator: where a record is due, the next non-empty line is taken
    // whatever it holds, even a row of dashes.
    if (expectRecord) {
      // The index runs over all lines, the empty ones too, so i + 1 is the line's number in the
      // source.
      records.push_back({static_cast<std::int64_t>(i + 1), lines[i]});
      expectRecord = false;
    } else if (lines[i].starts_with(kSep)) {
      expectRecord = true;
    }
  }
  return records;
}

// Splits at CR LF alone, so an LF inside a converted record stays in its line; the comparison of
// spoiled records below needs that. Output that ends in CR LF gives no empty last line.
std::vector<std::string> OutputLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", from);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(from));
      break;
    }
    lines.push_back(bytes.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

// What the converter writes of a clean record with the true layout: each
// field's value as drawn, less what lies past the end of the line.
std::vector<std::string> ConvertedRecord(const GeneratedCase& generated,
                                         const GeneratedRecord& record) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < generated.trueLayout.size(); ++i) {
    const GeneratedField& field = generated.trueLayout[i];
    // The bytes of the clean line from the field's start on. With a line of 30 bytes, a field at
    // 28 has room for 3; one at 40 has -9, which the clamp turns into an empty value instead of a
    // huge unsigned length.
    const auto room =
        static_cast<std::int64_t>(record.clean.size()) - (field.start - 1);
    const std::string value = record.values[i].substr(
        0, static_cast<std::size_t>(std::clamp<std::int64_t>(
               room, 0, static_cast<std::int64_t>(record.values[i].size()))));
    const std::string piece = field.label + " " + value;
    // The first field opens a line whatever its flag says, since there is no last line yet to
    // append to. Later fields without the flag follow on the same line after two blanks.
    if (lines.empty() || field.newLine) {
      lines.push_back(piece);
    } else {
      lines.back() += "  " + piece;
    }
  }
  return lines;
}

// The record lines of the converter's output, taken in order: each message
// begins with the lines its record gives, and ends at a separator line.
std::vector<std::vector<std::string>> ConvertedRecords(
    const std::vector<std::string>& output, std::size_t linesPerRecord) {
  std::vector<std::vector<std::string>> records;
  std::size_t at = 0;
  while (at < output.size()) {
    // The record's lines are taken by count, not by content, so linesPerRecord must match what the
    // layout writes. The minimum keeps the range inside the output when it breaks off early.
    const std::size_t end = std::min(at + linesPerRecord, output.size());
    records.emplace_back(output.begin() + static_cast<std::ptrdiff_t>(at),
                         output.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
    // Skips the message's body up to its separator, and the step after the loop passes the
    // separator itself. With no separator left, that step goes beyond the end and the outer loop
    // stops.
    while (at < output.size() && !output[at].starts_with(kSep)) {
      ++at;
    }
    ++at;
  }
  return records;
}

TEST(GeneratedArchives, ASeedGivesTheSameBytesWithEveryCompiler) {
  // Pinned: a draw whose order a compiler may choose, or a distribution of
  // the standard library, would change them from one build to another.
  const struct {
    std::uint64_t seed;
    std::uint64_t fingerprint;
  } kPinned[] = {{1, 7161141177845807664U},
                 {2, 6901195695311572550U},
                 {1000, 4721013725706031806U}};
  // Generating a seed twice in one process catches state carried from one call to the next, the
  // pinned number catches a difference between builds, and the neighbouring seed catches a
  // generator that ignores its seed. A deliberate change to the settings, source or truth text
  // needs new pinned numbers.
  for (const auto& pinned : kPinned) {
    SCOPED_TRACE(pinned.seed);
    const GeneratedCase once = GenerateCase(pinned.seed);
    const GeneratedCase again = GenerateCase(pinned.seed);
    EXPECT_EQ(once.settings, again.settings);
    EXPECT_EQ(once.source, again.source);
    EXPECT_EQ(TruthJson(once), TruthJson(again));
    EXPECT_EQ(Fingerprint(once), pinned.fingerprint) << Describe(once);
    EXPECT_NE(Fingerprint(once), Fingerprint(GenerateCase(pinned.seed + 1)));
  }
}

TEST(GeneratedArchives, DirtLeavesTheLayoutAndTheValuesAsTheyWere) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const GeneratedCase clean = GenerateCase(seed, DirtSet{});
    const GeneratedCase dirty = GenerateCase(seed, kAllDirt);
    ASSERT_EQ(clean.trueLayout.size(), dirty.trueLayout.size());
    for (std::size_t i = 0; i < clean.trueLayout.size(); ++i) {
      EXPECT_EQ(clean.trueLayout[i].start, dirty.trueLayout[i].start);
      EXPECT_EQ(clean.trueLayout[i].length, dirty.trueLayout[i].length);
    }
    ASSERT_EQ(clean.records.size(), dirty.records.size());
    for (std::size_t r = 0; r < clean.records.size(); ++r) {
      EXPECT_EQ(clean.records[r].values, dirty.records[r].values);
    }
    EXPECT_TRUE(clean.badRecords.empty());
    // Without dirt the declared layout is the true one, so the settings must agree with what
    // SettingsFile makes of trueLayout. The comment line at the top differs between the two and is
    // cut from both.
    EXPECT_EQ(clean.settings.substr(clean.settings.find('\n') + 1),
              SettingsFile(clean.trueLayout, "").substr(2));
  }
}

using GeneratedArchivesEndToEnd = FreshDirectoryTest;

TEST_F(GeneratedArchivesEndToEnd, TheConverterCutsCleanRecordsIntoTheirValues) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    const GeneratedCase generated = GenerateCase(seed, DirtSet{});
    SCOPED_TRACE(Describe(generated));
    // Clears what the previous seed left, so that an old OUT.TXT can't pass for the output of this
    // run.
    ClearDir();
    WriteBytes("settings.ini", generated.settings);
    WriteBytes("messages.txt", generated.source);
    const RunResult run =
        RunProgram({"messages.txt", "OUT.TXT", "settings.ini"});
    ASSERT_EQ(run.stdoutBytes, "");
    const std::vector<std::string> output =
        OutputLines(ReadBytes("OUT.TXT").value_or(""));
    // Counts the flagged fields, while ConvertedRecord opens a line for the first field in any
    // case; the two agree as long as the first field carries the flag.
    std::size_t linesPerRecord = 0;
    for (const GeneratedField& field : generated.trueLayout) {
      linesPerRecord += field.newLine ? 1 : 0;
    }
    const auto converted = ConvertedRecords(output, linesPerRecord);
    ASSERT_EQ(converted.size(), generated.records.size());
    std::size_t wrong = 0;
    for (std::size_t r = 0; r < converted.size(); ++r) {
      const auto expected = ConvertedRecord(generated, generated.records[r]);
      for (const std::string& line : expected) {
        EXPECT_LE(line.size(), 80U) << line;
      }
      // The counter moves only on a mismatch, and only the first one of a seed is printed in full;
      // the total is checked after the loop.
      if (converted[r] != expected && wrong++ == 0) {
        ADD_FAILURE() << "record " << r + 1 << " at line "
                      << generated.records[r].line << ":\n"
                      << ::testing::PrintToString(converted[r]) << "\n"
                      << ::testing::PrintToString(expected);
      }
    }
    EXPECT_EQ(wrong, 0U);
  }
}

TEST_F(GeneratedArchivesEndToEnd, EachSpoiledRecordIsOnTheLineItsTruthSays) {
  std::vector<GeneratedCase> cases;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    // Two mixtures: seeds 1 to 8 with all the dirt at once, and seeds 101 to 108 with the dirt
    // each seed chooses for itself.
    cases.push_back(GenerateCase(seed, kAllDirt));
    cases.push_back(GenerateCase(seed + 100));
  }
  std::map<RecordDirt, int> seen;
  for (const GeneratedCase& generated : cases) {
    SCOPED_TRACE(Describe(generated));
    const std::vector<std::string> lines = TagstampLines(generated.source);
    EXPECT_EQ(static_cast<std::int64_t>(lines.size()), generated.lines);
    const std::vector<FoundRecord> found = RecordLines(lines);
    ASSERT_EQ(found.size(), generated.records.size());
    for (std::size_t r = 0; r < found.size(); ++r) {
      const GeneratedRecord& record = generated.records[r];
      // Assertions, not expectations: once one record is out of step the rest would be too, and
      // the checks of the bad records below rely on this match.
      ASSERT_EQ(found[r].line, record.line) << "record " << r + 1;
      ASSERT_EQ(found[r].text, record.written) << "record " << r + 1;
    }
    std::int64_t previous = 0;
    for (const BadRecord& bad : generated.badRecords) {
      SCOPED_TRACE("line " + std::to_string(bad.line) + ", " +
                   std::string(DirtName(bad.dirt)));
      ++seen[bad.dirt];
      // Strictly greater, so the list is in order of line and names no line twice.
      EXPECT_GT(bad.line, previous);
      previous = bad.line;
      const GeneratedRecord& record = generated.records[bad.record];
      EXPECT_EQ(record.line, bad.line);
      EXPECT_EQ(record.dirt, bad.dirt);
      const std::string& clean = record.clean;
      const std::string& written = record.written;
      switch (bad.dirt) {
        case RecordDirt::kShiftedRight:
          EXPECT_EQ(written, " " + clean);
          break;
        case RecordDirt::kShiftedLeft:
          // substr(1) drops exactly the first byte.
          EXPECT_EQ(written, clean.substr(1));
          break;
        case RecordDirt::kLineFeedEnds:
          // One line to tagstamp, however many LFs it holds.
          EXPECT_TRUE(written.starts_with(clean + "\n")) << written;
          EXPECT_EQ(lines[static_cast<std::size_t>(bad.line - 1)], written);
          break;
        case RecordDirt::kRemark: {
          const GeneratedField& last = generated.trueLayout.back();
          const auto end = static_cast<std::size_t>(last.start + last.length);
          EXPECT_EQ(written.substr(0, clean.size()), clean);
          // Adding 1 turns the 0-based position into a column, and `end` is the first column after
          // the last field. With a field at 61 of length 10, `end` is 71, so the remark must begin
          // at 72 or later, a blank between. If nothing but blanks follows, npos + 1 wraps to 0
          // and the check fails.
          EXPECT_EQ(written.find_first_not_of(' ', clean.size()) + 1 > end,
                    true)
              << written;
          break;
        }
        case RecordDirt::kTruncated: {
          EXPECT_EQ(bad.record + 1, generated.records.size());
          // The record's 1-based line number, used as a 0-based index, is the line after it, so
          // the search covers the rest of the source.
          for (std::size_t l = static_cast<std::size_t>(bad.line);
               l < lines.size(); ++l) {
            EXPECT_FALSE(lines[l].starts_with(kSep)) << "line " << l + 1;
          }
          break;
        }
        case RecordDirt::kNone:
          ADD_FAILURE() << "a clean record among the bad ones";
          break;
      }
    }
  }
  for (const RecordDirt dirt :
       {RecordDirt::kShiftedRight, RecordDirt::kShiftedLeft,
        RecordDirt::kLineFeedEnds, RecordDirt::kRemark,
        RecordDirt::kTruncated}) {
    // Without this a kind of dirt that was not drawn would pass unnoticed, its case in the switch
    // above not having run.
    EXPECT_GT(seen[dirt], 0) << DirtName(dirt) << " never drawn";
  }

  // The converter sees the same record lines, the LFs inside them.
  const GeneratedCase& dirty = cases.front();
  ClearDir();
  // One field over the whole line, so the converter writes each record uncut after its label and
  // the output can be held against `written` byte by byte.
  WriteBytes("whole.ini", "Line,1,32766,Y\r\n");
  WriteBytes("messages.txt", dirty.source);
  const RunResult run = RunProgram({"messages.txt", "OUT.TXT", "whole.ini"});
  ASSERT_EQ(run.stdoutBytes, "");
  const auto converted =
      ConvertedRecords(OutputLines(ReadBytes("OUT.TXT").value_or("")), 1);
  ASSERT_EQ(converted.size(), dirty.records.size());
  int lineFeeds = 0;
  for (std::size_t r = 0; r < converted.size(); ++r) {
    EXPECT_EQ(converted[r],
              std::vector<std::string>{"Line " + dirty.records[r].written})
        << "record " << r + 1;
    lineFeeds += converted[r].front().find('\n') != std::string::npos ? 1 : 0;
  }
  // Makes sure the comparison above met at least one record with LFs inside it.
  EXPECT_GT(lineFeeds, 0);
}

// Tells the kind of a field's last column. Amounts count because they are right-aligned and end in
// a digit. Kinds not listed here count as ending in a digit, so a new FieldKind needs a look at
// all three of these helpers.
bool EndsInDigit(FieldKind kind) {
  return kind != FieldKind::kName && kind != FieldKind::kPlace &&
         kind != FieldKind::kFlag && kind != FieldKind::kCountry &&
         kind != FieldKind::kText;
}

bool BeginsWithLetter(FieldKind kind) {
  return kind == FieldKind::kReference || kind == FieldKind::kCountry ||
         kind == FieldKind::kFlag || kind == FieldKind::kName ||
         kind == FieldKind::kPlace;
}

// Amounts are left out because blanks may stand before the value in the first column, and free
// text because it may begin with anything.
bool BeginsWithDigit(FieldKind kind) {
  return !BeginsWithLetter(kind) && kind != FieldKind::kAmount &&
         kind != FieldKind::kText;
}

TEST(GeneratedArchives, MostStartsShowInTheColumnsAndNarrowingCutsTheWidest) {
  std::int64_t starts = 0;
  std::int64_t givenAway = 0;
  std::int64_t digitsToLetters = 0;
  std::int64_t digitsToDigits = 0;
  for (std::uint64_t seed = 1; seed <= 120; ++seed) {
    // Narrowing changes the declared layout and not the true one, so the same case serves both the
    // evidence of the starts and the count of cut records.
    const GeneratedCase generated = GenerateCase(seed, {.fieldNarrow = true});
    SCOPED_TRACE(Describe(generated));
    for (std::size_t i = 0; i < generated.trueLayout.size(); ++i) {
      const StartEvidence& evidence = generated.evidence[i];
      ++starts;
      givenAway += evidence.GivenAway() ? 1 : 0;
      EXPECT_EQ(evidence.lineStart, i == 0);
      if (i == 0) {
        continue;
      }
      const GeneratedField& before = generated.trueLayout[i - 1];
      const GeneratedField& field = generated.trueLayout[i];
      SCOPED_TRACE(field.label);
      // A field at 5 of length 8 ends at 12. One that starts at 13 touches it; one that starts at
      // 14 leaves column 13 to no field.
      if (field.start > before.start + before.length) {
        // The blanks that part two fields are blank in every record.
        EXPECT_TRUE(evidence.gutter);
      } else if (EndsInDigit(before.kind) && BeginsWithLetter(field.kind)) {
        EXPECT_TRUE(evidence.kindChange);
        ++digitsToLetters;
      } else if (EndsInDigit(before.kind) && BeginsWithDigit(field.kind)) {
        // Both columns hold digits, so the kinds have one in common and the boundary can't show as
        // a change of kind.
        EXPECT_FALSE(evidence.kindChange);
        ++digitsToDigits;
      }
    }
    // The widest values lose bytes, never most of them: a right-aligned
    // field narrowed at its back would cut every value.
    const std::size_t records = generated.records.size();
    // More than 2 per cent and less than 20 per cent of the records lose bytes: of 200 records, 5
    // to 39. Multiplying keeps the comparison in whole numbers.
    EXPECT_GT(generated.narrowed->cutRecords.size() * 50, records);
    EXPECT_LT(generated.narrowed->cutRecords.size() * 5, records);
  }
  std::cout << givenAway << " of " << starts
            << " field starts shown by a gutter or a change of kind\n";
  // From over 75 to under 95 per cent. The starts of first fields are in both totals, since a line
  // start counts as given away.
  EXPECT_GT(givenAway * 100, starts * 75);
  EXPECT_LT(givenAway * 100, starts * 95);
  EXPECT_GT(digitsToLetters, 0);
  EXPECT_GT(digitsToDigits, 0);
}

using GeneratedArchivesOnDisk = FreshDirectoryTest;

// Reads a list such as "1-5,9" into 1, 2, 3, 4, 5, 9; a null pointer, the variable not being set,
// means seeds 1 to 5. An item that doesn't begin with a number makes stoull throw, and a range
// whose end is below its start gives no seeds.
std::vector<std::uint64_t> SeedsAsked(const char* text) {
  std::vector<std::uint64_t> seeds;
  std::string list = text == nullptr ? "1-5" : text;
  std::size_t from = 0;
  while (from < list.size()) {
    std::size_t end = list.find(',', from);
    end = end == std::string::npos ? list.size() : end;
    const std::string item = list.substr(from, end - from);
    const std::size_t dash = item.find('-');
    const std::uint64_t low = std::stoull(item.substr(0, dash));
    const std::uint64_t high =
        dash == std::string::npos ? low : std::stoull(item.substr(dash + 1));
    for (std::uint64_t seed = low; seed <= high; ++seed) {
      seeds.push_back(seed);
    }
    from = end + 1;
  }
  return seeds;
}

TEST_F(GeneratedArchivesOnDisk, WritesACaseForAPersonToRead) {
  const GeneratedCase generated = GenerateCase(7, kAllDirt);
  ASSERT_TRUE(WriteCase(generated, "case/7"));
  EXPECT_EQ(ReadBytes("case/7/settings.ini"), generated.settings);
  EXPECT_EQ(ReadBytes("case/7/messages.txt"), generated.source);
  const auto truth =
      nlohmann::json::parse(ReadBytes("case/7/truth.json").value_or(""));
  EXPECT_EQ(truth["seed"], 7);
  EXPECT_EQ(truth["badRecords"].size(), generated.badRecords.size());
  EXPECT_EQ(truth["badRecords"][0]["line"], generated.badRecords[0].line);
  WriteBytes("file", "");
  // A directory can't be made beneath a regular file, so this drives the path on which WriteCase
  // reports failure.
  EXPECT_FALSE(WriteCase(generated, "file/7"));
  // Names planted in the directory are replaced, not written through.
  std::filesystem::remove("case/7/messages.txt");
  // Opening a FIFO for writing blocks until someone reads it, so a WriteCase that opened this name
  // would hang here.
  ASSERT_EQ(::mkfifo("case/7/messages.txt", 0600), 0);
  std::filesystem::remove("case/7/settings.ini");
  // The target is resolved from the link's own directory: two steps up from case/7 lies the empty
  // `file` made above. It must still be empty at the end, which shows that the link was not
  // followed.
  std::filesystem::create_symlink("../../file", "case/7/settings.ini");
  ASSERT_TRUE(WriteCase(generated, "case/7"));
  EXPECT_EQ(ReadBytes("case/7/settings.ini"), generated.settings);
  EXPECT_EQ(ReadBytes("case/7/messages.txt"), generated.source);
  EXPECT_EQ(ReadBytes("file"), "");

  const char* asked = std::getenv("TAGSTAMP_GENERATED_CASES");
  // Runs only on request; without the variable the test ends after the checks above. Cases written
  // here go to the directory named and not to the fixture's.
  if (asked != nullptr) {
    for (const std::uint64_t seed :
         SeedsAsked(std::getenv("TAGSTAMP_GENERATED_SEEDS"))) {
      const GeneratedCase one = GenerateCase(seed);
      const std::filesystem::path dir =
          std::filesystem::path(asked) / ("seed-" + std::to_string(seed));
      EXPECT_TRUE(WriteCase(one, dir)) << dir;
      std::cout << dir.string() << ": " << Describe(one) << "\n";
    }
  }
}

}  // namespace
}  // namespace tagstamp
