#include "stream/message_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using namespace std::string_literals;

const std::string kSep(37, '-');

// A message as plain values, to compare.
struct Read {
  std::int64_t line = 0;
  std::string record;
  std::vector<std::string> body;
  std::vector<std::int64_t> bodyLines;
  std::string separator;  // "(none)" when there is none
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* os) {
  *os << read.line << " " << ::testing::PrintToString(read.record) << " "
      << ::testing::PrintToString(read.body) << " "
      << ::testing::PrintToString(read.separator);
}

// Every message of the file, read `blockSize` bytes at a time.
std::vector<Read> ReadAll(const std::string& path, std::size_t blockSize,
                          LineEnds ends = LineEnds::kAtReturn) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  MessageReader reader(fd, blockSize, ends);
  std::vector<Read> messages;
  const Message* message = nullptr;
  for (MessageStep step = reader.Next(&message); step != MessageStep::kEnd;
       step = reader.Next(&message)) {
    EXPECT_EQ(step, MessageStep::kMessage);
    if (step != MessageStep::kMessage) {
      break;
    }
    Read read;
    read.line = message->record.number;
    read.record = message->record.text;
    for (const MessageLine& line : message->body) {
      read.body.emplace_back(line.text);
      read.bodyLines.push_back(line.number);
    }
    read.separator =
        message->hasSeparator ? std::string(message->separator.text) : "(none)";
    messages.push_back(read);
  }
  ::close(fd);
  return messages;
}

// The messages as the converter itself sees them: its channel, a line at a
// time, sorted by its own splitter.
std::vector<Read> TheConvertersMessages(const std::string& path) {
  std::vector<Read> messages;
  EXPECT_EQ(OpenForReading(path, kSharedChannel), ErrorCode::kNone);
  MessageSplitter splitter;
  std::string_view line;
  std::int64_t number = 0;
  while (ReadLine(kSharedChannel, &line) == ErrorCode::kNone) {
    ++number;
    std::string_view text;
    switch (splitter.Next(Line{line}, &text)) {
      case LineRole::kDropped:
      case LineRole::kLost:
        break;
      case LineRole::kRecord:
        messages.emplace_back();
        messages.back().line = number;
        messages.back().record = text;
        messages.back().separator = "(none)";
        break;
      case LineRole::kBody:
        messages.back().body.emplace_back(text);
        messages.back().bodyLines.push_back(number);
        break;
      case LineRole::kSeparator:
        messages.back().separator = std::string(text);
        break;
    }
  }
  EXPECT_EQ(CloseChannel(kSharedChannel), ErrorCode::kNone);
  return messages;
}

using MessageReading = TempDirTest;

// A message of many plain body lines, more than a message is first given
// room for, among them lines that begin as a separator does and are none,
// empty lines and lines of blanks.
std::string ManyBodyLines() {
  std::string bytes = "R1\r\n";
  for (int i = 0; i < 40; ++i) {
    bytes += "b" + std::to_string(i) + "  \r\n";
    if (i % 7 == 3) {
      bytes += "-not the separator\r\n\r\n   \r\n" + kSep.substr(1) + "\r\n";
    }
  }
  return bytes + kSep + "\r\nR2\r\n-\r\n" + kSep + "x\r\nR3\r\n";
}

TEST_F(MessageReading, TheConvertersMessagesWhateverTheBlocks) {
  const std::string kCases[] = {
      ManyBodyLines(),
      "R1  \r\nbody  \r\n\r\n  two\r\n" + kSep + "  \r\nR2\r\nlast"s,
      "R1\r\n" + kSep + "\r\n" + kSep + "\r\n" + kSep + " end\r\n",
      "\r\n\r\nR\0\0X\r\nb\0ody\r\n\r"s,
      "R1\nstill R1\r\n\n\rb\r\nstop\x1agone\r\n"s,
      "",
      "\x1a"s,
  };
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    WriteBytes("SOURCE.TXT", bytes);
    const std::vector<Read> expected = TheConvertersMessages("SOURCE.TXT");
    for (const std::size_t block : {1u, 2u, 3u, 5u, 7u, 16u, 64u, 65u, 4096u}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(ReadAll("SOURCE.TXT", block), expected);
    }
  }
}

TEST_F(MessageReading, RandomSourcesInSmallBlocks) {
  std::mt19937 random(20261225);
  const std::string kPieces[] = {"R",    "ab", "  ", kSep,  kSep + "x",
                                 "\r\n", "\r", "\n", "\0"s, "\t\"\\,\xe9"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<std::size_t> count(0, 60);
  std::uniform_int_distribution<std::size_t> block(1, 80);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (std::size_t i = count(random); i > 0; --i) {
      bytes += kPieces[pick(random)];
    }
    WriteBytes("SOURCE.TXT", bytes);
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(ReadAll("SOURCE.TXT", block(random)),
              TheConvertersMessages("SOURCE.TXT"));
    if (HasFailure()) {
      return;
    }
  }
}

TEST_F(MessageReading, ALineFeedEndsALineWhenAsked) {
  WriteBytes("SOURCE.TXT", "R1\nbody\n" + kSep + "\nR2\n");
  const std::vector<Read> expected = {
      {1, "R1", {"body"}, {2}, kSep},
      {4, "R2", {}, {}, "(none)"},
  };
  EXPECT_EQ(ReadAll("SOURCE.TXT", 3, LineEnds::kAlsoLineFeed), expected);
}

TEST_F(MessageReading, NotesAndKindsOfTheLines) {
  WriteBytes("MIXED.TXT", "R,\"1\"\r\nhas\nlf\r\n\xe9\tx\r\nand\nmore\nlf\r\n");
  const int fd = ::open("MIXED.TXT", O_RDONLY);
  MessageReader reader(fd, 4, LineEnds::kAtReturn);
  const Message* message = nullptr;
  ASSERT_EQ(reader.Next(&message), MessageStep::kMessage);
  EXPECT_EQ(message->record.kinds, kHoldsComma | kHoldsQuoteOrBackslash);
  ASSERT_EQ(message->body.size(), 3u);
  EXPECT_EQ(message->body[0].kinds, kHoldsControl | kHoldsLineFeed);
  EXPECT_EQ(message->body[1].kinds, kHoldsControl | kHoldsNonAscii);
  EXPECT_EQ(reader.Next(&message), MessageStep::kEnd);
  const LineEndNotes notes = reader.LineEndsSeen();
  EXPECT_EQ(notes.firstLineFeedLine, 2);
  EXPECT_EQ(notes.lineFeeds, 3);
  EXPECT_TRUE(notes.sawCarriageReturn);
  ::close(fd);
}

// A range read of a file that ends before the range does (it was cut
// shorter after the range was found) says where it ended; one that the file
// fills, to its last byte, says nothing.
TEST_F(MessageReading, ARangeThatTheFileNoLongerFills) {
  const std::string bytes = "R1\r\nbody\r\n" + kSep + "\r\nR2\r\n";
  WriteBytes("SOURCE.TXT", bytes);
  const auto size = static_cast<std::int64_t>(bytes.size());
  struct Case {
    std::int64_t offset;
    std::int64_t length;
    std::int64_t cutAt;
  };
  const Case kCases[] = {
      {0, size, -1},
      {0, size - 1, -1},
      {0, size + 1, size},
      {4, size - 4, -1},
      {4, size + 60, size},
      {size, 0, -1},
      {size + 5, 10, size + 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.length);
    for (const std::size_t block : {3u, 4096u}) {
      const int fd = ::open("SOURCE.TXT", O_RDONLY);
      MessageReader reader(fd, block, LineEnds::kAtReturn);
      reader.ReadRange(c.offset, c.length, 0);
      const Message* message = nullptr;
      while (reader.Next(&message) == MessageStep::kMessage) {
      }
      EXPECT_EQ(reader.RangeCutAt(), c.cutAt) << block;
      ::close(fd);
    }
  }
}

// From a pipe, each message comes as soon as it ends, and the reader says
// when the next read would wait, so that what is complete can be written.
TEST(MessageReadingFromAPipe, SaysWhenTheNextReadWouldWait) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string first = "R1\r\nbody\r\n" + kSep + "\r\nR2\r\n";
  ASSERT_EQ(::write(ends[1], first.data(), first.size()),
            static_cast<ssize_t>(first.size()));
  MessageReader reader(ends[0], kReadBlockSize, LineEnds::kAtReturn);
  const Message* message = nullptr;
  ASSERT_EQ(reader.Next(&message), MessageStep::kMessage);
  EXPECT_EQ(message->record.text, "R1");
  // R2 has no separator yet: it may go on.
  EXPECT_EQ(reader.Next(&message), MessageStep::kWaiting);
  ASSERT_EQ(::write(ends[1], "more\r\n", 6), 6);
  ::close(ends[1]);
  ASSERT_EQ(reader.Next(&message), MessageStep::kMessage);
  EXPECT_EQ(message->record.text, "R2");
  ASSERT_EQ(message->body.size(), 1u);
  EXPECT_EQ(message->body[0].text, "more");
  EXPECT_EQ(reader.Next(&message), MessageStep::kEnd);
  ::close(ends[0]);
}

}  // namespace
}  // namespace tagstamp
