#include "check/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "check/layout_view.h"
#include "check/render.h"
#include "check/report.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using byte_search::Search;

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

// The scalar and the vector counts of the same source give the same report,
// byte for byte, over random layouts and sources of enough records that the
// records are judged against a profile.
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
    std::string reports[2];
    for (const Search search : {Search::kScalar, Search::kVector}) {
      SourceScan scan(table, view, decoder.get(), search);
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
      reports[search == Search::kScalar ? 0 : 1] =
          JsonReport(report, decoder.get());
    }
    EXPECT_EQ(reports[0], reports[1]);
  }
}

}  // namespace
}  // namespace tagstamp
