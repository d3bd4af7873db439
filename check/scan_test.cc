// The checker's scan counts alike whichever way it counts: a byte at a
// time, sixteen, or the wider lanes where the processor has them, over
// random layouts, generated archives and sources with the rarer bytes.
#include "check/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check/generated_archives.h"
#include "check/layout_view.h"
#include "check/render.h"
#include "check/report.h"
#include "companion/decode.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using byte_search::Search;
using namespace std::string_literals;

// The bytes of a record or a body line: runs of one kind at a time (digits,
// letters, blanks, punctuation, controls, bytes beyond ASCII), so that
// columns take kinds that a profile can hold and some records break it.
std::string RandomLine(std::mt19937& random) {
  static const char* const kRuns[] = {"0123456789", "abcXYZ",   "  ",
                                      "/-.,",       "\x01\x7f", "\xc3\xa9"};
  std::string line;
  const std::size_t length = random() % 90;
  while (line.size() < length) {
    const char* run = kRuns[random() % 6];
    const std::string_view bytes(run);
    for (std::size_t i = random() % 9; i > 0; --i) {
      line += bytes[random() % bytes.size()];
    }
  }
  return line;
}

// The scalar and the vector counts of the same source, the vectors in each
// width of lanes, give the same report, byte for byte, over random layouts
// and sources of enough records that the records are judged against a
// profile.
using SourceScanning = TempDirTest;

TEST_F(SourceScanning, BothSearchesGiveTheSameReport) {
  std::string reason;
  const std::unique_ptr<Decoder> decoder = Decoder::Open("UTF-8", &reason);
  ASSERT_NE(decoder, nullptr) << reason;
  std::mt19937 random(20261226);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    FieldTable table;
    for (auto j = random() % 6; j > 0; --j) {
      FieldDefinition& field =
          table.entries[static_cast<std::size_t>(table.count++)];
      field.label = "F" + std::to_string(table.count);
      field.start = static_cast<std::int64_t>(1 + random() % 40);
      field.length = static_cast<std::int64_t>(1 + random() % 16);
      field.newLine = random() % 2 == 0;
    }
    std::string source;
    for (int message = 0; message < 700; ++message) {
      source += RandomLine(random) + "\r\n";
      for (auto line = random() % 3; line > 0; --line) {
        source += RandomLine(random) + "\r\n";
      }
      if (random() % 4 != 0) {
        source += std::string(37, '-') + "\r\n";
      }
    }
    const std::string path = "S.TXT";
    WriteBytes(path, source);
    const LayoutView view = ViewOf(table, CountedColumns(LayoutEnd(table)));
    std::vector<std::string> reports;
    for (const auto& [search, lanes] :
         {std::pair{Search::kScalar, Lanes::kSixteen},
          {Search::kVector, Lanes::kSixteen},
          {Search::kVector, Lanes::kWidest}}) {
      SourceScan scan(table, view, decoder.get(), search, {}, lanes);
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      LineEndNotes notes;
      int error = 0;
      EXPECT_TRUE(
          scan.Read("S.TXT", fd, LineEnds::kAtReturn, 4096, &notes, &error));
      ::close(fd);
      Report report;
      report.view = view;
      report.source = scan.Finish(&report.findings);
      reports.push_back(JsonReport(report, decoder.get()));
    }
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(reports[2], reports[0]);
  }
}

// Everything the scan gives, as text to compare.
std::string Scanned(const FieldTable& table, const std::string& path,
                    Search search, Lanes lanes, std::size_t blockSize) {
  std::string reason;
  const std::unique_ptr<Decoder> decoder = Decoder::Open("UTF-8", &reason);
  const LayoutView view = ViewOf(table, CountedColumns(LayoutEnd(table)));
  SourceScan scan(table, view, decoder.get(), search, {}, lanes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  LineEndNotes notes;
  int error = 0;
  EXPECT_TRUE(
      scan.Read(path, fd, LineEnds::kAtReturn, blockSize, &notes, &error));
  ::close(fd);
  std::vector<Finding> findings;
  const SourceReport source = scan.Finish(&findings);
  std::ostringstream out;
  out << "records " << source.records << " " << source.shortest << ".."
      << source.longest << " longer " << source.longerThanCounted << "\n";
  for (const Sample* sample :
       {&source.first, &source.last, &source.widest, &source.narrowest}) {
    out << "sample " << sample->line << " " << sample->length << " "
        << sample->bytes << "\n";
  }
  for (std::size_t c = 0; c < source.columns.size(); ++c) {
    const ColumnReport& column = source.columns[c];
    out << "column " << c + 1 << ": " << column.reach;
    for (const std::int64_t kind : column.kinds) {
      out << " " << kind;
    }
    out << " byte " << static_cast<int>(column.constant) << " "
        << column.constantCount << " runs " << column.runsOn << " both "
        << column.bothFilled << "\n";
  }
  for (const FieldReport& field : source.fields) {
    out << "field " << field.reach;
    for (const std::int64_t kind : field.kinds) {
      out << " " << kind;
    }
    out << " [" << field.smallest.value_or("-") << "] ["
        << field.largest.value_or("-") << "] " << field.shortestLength << ".."
        << field.longestLength << "\n";
  }
  for (const Finding& finding : findings) {
    out << "finding " << CauseName(finding.cause) << " " << finding.count
        << " shift " << finding.shift << " columns " << finding.firstColumn
        << ".." << finding.lastColumn << " at";
    for (const Place& place : finding.places) {
      out << " " << place.line << ":" << place.column;
    }
    out << "\n";
  }
  out << "line ends " << notes.lineFeeds << " " << notes.firstLineFeedLine
      << "\n";
  return out.str();
}

FieldTable TableOf(const std::vector<GeneratedField>& layout) {
  FieldTable table;
  for (const GeneratedField& field : layout) {
    FieldDefinition& entry =
        table.entries[static_cast<std::size_t>(table.count++)];
    entry.label = field.label;
    entry.start = field.start;
    entry.length = field.length;
  }
  return table;
}

TEST_F(SourceScanning, GeneratedArchivesCountAlikeInEveryWidth) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const GeneratedCase generated = GenerateCase(seed);
    SCOPED_TRACE(Describe(generated));
    WriteBytes("SOURCE.TXT", generated.source);
    const FieldTable table = TableOf(generated.declaredLayout);
    const std::string narrow =
        Scanned(table, "SOURCE.TXT", Search::kVector, Lanes::kSixteen, 65536);
    EXPECT_EQ(
        Scanned(table, "SOURCE.TXT", Search::kVector, Lanes::kWidest, 65536),
        narrow);
    EXPECT_EQ(
        Scanned(table, "SOURCE.TXT", Search::kVector, Lanes::kWidest, 1000),
        narrow);
    EXPECT_EQ(
        Scanned(table, "SOURCE.TXT", Search::kScalar, Lanes::kSixteen, 65536),
        narrow);
  }
}

// The values of fields that the wider lanes take four at a time, or leave
// to their bytes: values that begin at the field's first column or after
// blanks, that end before it ends, that run on past eight bytes, that equal
// the smallest or largest so far or share their first eight bytes, signs
// and decimal points where a number may have them and elsewhere, in fields
// of every width around eight that lie in one word or across two.
TEST_F(SourceScanning, FieldValuesCountAlikeInEveryWidth) {
  // Families of values that order and measure close to each other: a round
  // takes one, so that its values are the bounds that the others meet.
  const std::vector<std::vector<std::string>> kFamilies = {
      {"was was", "was was was", "was was bal", "was was zzz", "a"},
      {"+12.50", "-3", "12.", ".5", "1.2.3", "1+2", "+", "-.", "7", "42"},
      {"AAAAAAAA", "AAAAAAAAB", "AAAAAAA", "AAAAAAAA A", "B"},
      {"OPEN", "CLOSED", "OPEN  X", "CLOSED1", " OPEN"},
      {"12/05/26", "007", "9999999999", "AB12", "abc", "caf\xc3\xa9"},
      {"zzzzzzzz", "zzzzzzzzz", "zzzzzzz", "z zzzzzzz", "zz"},
  };
  std::mt19937 random(20261227);
  for (int round = 0; round < 36; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> values =
        kFamilies[static_cast<std::size_t>(round) % kFamilies.size()];
    values.emplace_back();
    FieldTable table;
    std::int64_t start = 1 + static_cast<std::int64_t>(random() % 60);
    for (auto j = 2 + random() % 9; j > 0; --j) {
      FieldDefinition& field =
          table.entries[static_cast<std::size_t>(table.count++)];
      field.label = "F" + std::to_string(table.count);
      field.start = start;
      field.length = static_cast<std::int64_t>(1 + random() % 20);
      start += field.length + static_cast<std::int64_t>(random() % 3);
    }
    std::string source;
    for (int message = 0; message < 600; ++message) {
      std::string record;
      for (std::int64_t j = 0; j < table.count; ++j) {
        const FieldDefinition& field =
            table.entries[static_cast<std::size_t>(j)];
        record.resize(static_cast<std::size_t>(field.start - 1), ' ');
        std::string value = values[random() % values.size()];
        if (random() % 4 == 0) {
          value = std::string(random() % 3, ' ') + value;
        }
        record += value.substr(0, static_cast<std::size_t>(field.length));
      }
      // Some records end inside a field, or before it.
      if (random() % 8 == 0) {
        record.resize(random() % (record.size() + 1));
      }
      source += record + "\r\n" + std::string(37, '-') + "\r\n";
    }
    WriteBytes("SOURCE.TXT", source);
    const std::string narrow =
        Scanned(table, "SOURCE.TXT", Search::kVector, Lanes::kSixteen, 65536);
    EXPECT_EQ(
        Scanned(table, "SOURCE.TXT", Search::kVector, Lanes::kWidest, 65536),
        narrow);
    EXPECT_EQ(
        Scanned(table, "SOURCE.TXT", Search::kScalar, Lanes::kSixteen, 65536),
        narrow);
  }
}

TEST_F(SourceScanning, RareBytesCountAlikeInEveryWidth) {
  // Records of every length around the lanes' widths, with control bytes,
  // bytes beyond ASCII, signs and points, and long body lines around them
  // that hold the bytes the line rules care about.
  const std::string kSep(37, '-');
  std::string source;
  for (int i = 0; i < 400; ++i) {
    std::string record = "AC" + std::to_string(100000 + i * 7919);
    record += i % 3 == 0 ? " -12.50 " : " 1.2.3 ";
    record += i % 5 == 0 ? "caf\xc3\xa9" : "CAFE";
    record += i % 7 == 0 ? "\ttab" : "   ";
    record += std::string(static_cast<std::size_t>(i % 90), 'x');
    if (i % 11 == 0) {
      record += "\x01\x7f";
    }
    source += record + "\r\n";
    source += std::string(static_cast<std::size_t>(i % 150), 'b') + "\r\n";
    source += i % 13 == 0 ? "- not the end\r\n" : "";
    source += i % 17 == 0 ? "with\nfeeds\r\n" : "";
    source += i % 19 == 0 ? "a CR alone\rthen\r\n"s : "";
    source += i % 23 == 0 ? "a NUL \0 here\r\n"s : "";
    source += kSep + "\r\n";
  }
  WriteBytes("SOURCE.TXT", source);
  FieldTable table;
  for (const auto& [start, length] :
       {std::pair{1, 8}, {9, 8}, {17, 6}, {23, 4}, {27, 70}, {97, 40}}) {
    FieldDefinition& entry =
        table.entries[static_cast<std::size_t>(table.count++)];
    entry.label = "F" + std::to_string(table.count);
    entry.start = start;
    entry.length = length;
  }
  const std::string narrow =
      Scanned(table, "SOURCE.TXT", Search::kVector, Lanes::kSixteen, 65536);
  for (const std::size_t block : {65536u, 4096u, 257u, 64u}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(
        Scanned(table, "SOURCE.TXT", Search::kVector, Lanes::kWidest, block),
        narrow);
    EXPECT_EQ(
        Scanned(table, "SOURCE.TXT", Search::kVector, Lanes::kSixteen, block),
        narrow);
    EXPECT_EQ(
        Scanned(table, "SOURCE.TXT", Search::kScalar, Lanes::kSixteen, block),
        narrow);
  }
}

}  // namespace
}  // namespace tagstamp
