/*
 * Checks the record reader against the converter: the same bytes are read once by RecordReader, in
 * blocks of a chosen size, and once by the converter's channel and splitter, and both results must
 * be equal. The sources are hand-picked cases, random pieces, and long bodies read in two widths
 * of lanes. A last test scripts a failing read. Both readings go by the name of a file in the
 * test's directory, so it has to be written before either starts.
 */
#include "stream/record_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using namespace std::string_literals;

// The parentheses matter: with braces this would be a string of two characters, not 37 hyphens.
const std::string kSep(37, '-');

// What a reading gives, as plain values to compare: each record line with
// its number, each line that keeps LFs with its number and their count,
// and the last message's record and whether its separator came.
struct Records {
  std::vector<std::pair<std::int64_t, std::string>> records;
  std::vector<std::pair<std::int64_t, std::int64_t>> lineFeeds;
  std::int64_t lastRecord = 0;
  bool separated = false;
  bool operator==(const Records&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it to show both sides when a
// comparison fails.
void PrintTo(const Records& read, std::ostream* os) {
  *os << ::testing::PrintToString(read.records) << " LFs "
      << ::testing::PrintToString(read.lineFeeds) << " last " << read.lastRecord
      << (read.separated ? " separated" : "");
}

// Texts are copied because the next call ends their life. A record line that keeps LFs lands in
// both lists, as the reader gives it twice: first as kLineFeeds, then as kRecord.
Records ReadRecords(const std::string& path, std::size_t blockSize,
                    Lanes lanes = Lanes::kWidest) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  RecordReader reader(fd, blockSize, LineEnds::kAtReturn, lanes);
  Records read;
  SourceLine line;
  for (RecordStep step = reader.Next(&line); step != RecordStep::kEnd;
       step = reader.Next(&line)) {
    if (step == RecordStep::kRecord) {
      read.records.emplace_back(line.number, std::string(line.text));
    } else if (step == RecordStep::kLineFeeds) {
      EXPECT_EQ(std::count(line.text.begin(), line.text.end(), kLineFeed),
                line.lineFeeds);
      read.lineFeeds.emplace_back(line.number, line.lineFeeds);
    } else {
      // A lost line or a refused read is not expected from these files, so either one fails the
      // test and ends the loop.
      ADD_FAILURE() << "step " << static_cast<int>(step);
      break;
    }
  }
  read.lastRecord = reader.LastRecordLine();
  read.separated = reader.LastMessageSeparated();
  ::close(fd);
  return read;
}

// The same as the converter sees it: its channel, a line at a time, sorted
// by its own splitter.
Records TheConvertersRecords(const std::string& path) {
  Records read;
  EXPECT_EQ(OpenForReading(path, kSharedChannel), ErrorCode::kNone);
  MessageSplitter splitter;
  std::string_view line;
  std::int64_t number = 0;
  while (ReadLine(kSharedChannel, &line) == ErrorCode::kNone) {
    ++number;
    // Counted on the raw line, before the splitter sorts it, so that LFs in body and separator
    // lines are noted as well as those in records.
    if (const auto feeds = std::count(line.begin(), line.end(), kLineFeed);
        feeds > 0) {
      read.lineFeeds.emplace_back(number, feeds);
    }
    std::string_view text;
    switch (splitter.Next(Line{line}, &text)) {
      case LineRole::kRecord:
        read.records.emplace_back(number, std::string(text));
        read.lastRecord = number;
        read.separated = false;
        break;
      case LineRole::kSeparator:
        read.separated = true;
        break;
      default:
        break;
    }
  }
  EXPECT_EQ(CloseChannel(kSharedChannel), ErrorCode::kNone);
  return read;
}

using RecordReading = TempDirTest;

TEST_F(RecordReading, TheConvertersRecordsWhateverTheBlocks) {
  // The s suffix keeps the NULs: without it a literal would end at its first one.
  const std::string kCases[] = {
      "R1  \r\nbody  \r\n\r\n  two\r\n" + kSep + "  \r\nR2\r\nlast"s,
      "R1\r\n" + kSep + "\r\n" + kSep + "\r\n" + kSep + " end\r\n",
      "\r\n\r\nR\0\0X\r\nb\0ody\r\n\r"s,
      "R1\nstill R1\r\n\n\rb\r\nstop\x1agone\r\n"s,
      "R1\r\nbody\nwith\nLFs\r\n" + kSep + "\n" + kSep + "\r\nR2\r\n",
      "R1\r\n" + kSep + "\r\n",
      "",
      "\x1a"s,
  };
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    WriteBytes("SOURCE.TXT", bytes);
    const Records expected = TheConvertersRecords("SOURCE.TXT");
    // Blocks of 1 byte part every CR from its LF, and the other small sizes cut lines and
    // separators at varying places. 4096 holds each of these cases whole.
    for (const std::size_t block : {1u, 2u, 3u, 5u, 7u, 16u, 64u, 65u, 4096u}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(ReadRecords("SOURCE.TXT", block), expected);
    }
  }
}

TEST_F(RecordReading, RandomSourcesInSmallBlocks) {
  std::mt19937 random(20261226);
  const std::string kPieces[] = {"R",    "ab", "  ", kSep,  kSep + "x",   "-",
                                 "\r\n", "\r", "\n", "\0"s, "\t\"\\,\xe9"};
  // Both bounds are included, so the last index is the size less 1.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<std::size_t> count(0, 80);
  std::uniform_int_distribution<std::size_t> block(1, 100);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // A count of 0 leaves the file empty, which must work too.
    for (std::size_t i = count(random); i > 0; --i) {
      bytes += kPieces[pick(random)];
    }
    WriteBytes("SOURCE.TXT", bytes);
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(ReadRecords("SOURCE.TXT", block(random)),
              TheConvertersRecords("SOURCE.TXT"));
    // EXPECT_EQ does not stop the test, so this ends it at the first source that fails instead of
    // reporting up to 300 of them.
    if (HasFailure()) {
      return;
    }
  }
}

// Body lines long enough to be passed many bytes at a time, among which
// the bytes the line rules care about come now and then: the records must be
// the converter's in both widths of lanes.
TEST_F(RecordReading, LongBodiesInEveryWidthOfLanes) {
  std::mt19937 random(20261227);
  const std::string kRare[] = {"\0"s,         "\n",       "\r",     "\t",  "-",
                               kSep + "\r\n", "\r\n\r\n", "\r\r\n", "\n\r"};
  std::uniform_int_distribution<std::size_t> length(0, 200);
  std::uniform_int_distribution<std::size_t> rare(0, std::size(kRare) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    for (int line = 0; line < 200; ++line) {
      std::string text(length(random), 'b');
      // About 8 lines in 100 get a rare piece at a random place. The place stays inside the text:
      // 99 percent of 200 bytes is 198, and an empty text gives 0.
      if (percent(random) < 8) {
        text.insert(
            static_cast<std::size_t>(percent(random)) * text.size() / 100,
            kRare[rare(random)]);
      }
      // Each condition draws afresh, so the later ones apply only to what is left: 10 lines in 100
      // become separators, then 3 percent of the other 90 get a leading hyphen, about 2.7 in 100.
      if (percent(random) < 10) {
        text = kSep;
      } else if (percent(random) < 3) {
        text.insert(0, 1, '-');
      } else if (percent(random) < 2) {
        // Dropped, the NUL makes the line a separator.
        text = "\0"s + kSep;
      }
      // In rounds 9, 19 and so on to 59, the byte 0x1A comes with text after it and 49 more lines
      // behind, so both readings must agree on what it does.
      if (round % 10 == 9 && line == 150) {
        text += "\x1a after the end";
      }
      bytes += text + "\r\n";
    }
    WriteBytes("SOURCE.TXT", bytes);
    const Records expected = TheConvertersRecords("SOURCE.TXT");
    // The largest size takes the whole file in one block, as 200 lines come to less than 50,000
    // bytes. At 130, a line of up to 200 letters can spread over several blocks.
    for (const std::size_t block : {65536u, 4096u, 333u, 130u}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(ReadRecords("SOURCE.TXT", block, Lanes::kWidest), expected);
      EXPECT_EQ(ReadRecords("SOURCE.TXT", block, Lanes::kSixteen), expected);
    }
    if (HasFailure()) {
      return;
    }
  }
}

TEST_F(RecordReading, ARefusedReadEndsTheSource) {
  WriteBytes("SOURCE.TXT", "R1\r\nbody\r\n" + kSep + "\r\nR2\r\n");
  ScriptedOs os;
  os.readError = EIO;
  os.readsBeforeFailure = 1;
  const int fd = ::open("SOURCE.TXT", O_RDONLY);
  // Blocks of 8 bytes make the one good read end right after "body", before its line end. R1 is
  // therefore complete, and the next call has to read again and meets EIO. The call after that
  // gives kEnd without another try.
  RecordReader reader(fd, 8, LineEnds::kAtReturn);
  SourceLine line;
  ASSERT_EQ(reader.Next(&line), RecordStep::kRecord);
  EXPECT_EQ(line.text, "R1");
  EXPECT_EQ(reader.Next(&line), RecordStep::kReadFailed);
  EXPECT_EQ(reader.ReadError(), EIO);
  EXPECT_EQ(reader.Next(&line), RecordStep::kEnd);
  ::close(fd);
}

}  // namespace
}  // namespace tagstamp
