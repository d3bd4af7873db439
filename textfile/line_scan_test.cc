#include "textfile/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "textfile/line.h"
#include "textfile/line_assembly.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

using namespace std::string_literals;

// The span copied into storage whose slack is full of line ends, so that a
// scan that took any of them would show.
class Padded {
 public:
  explicit Padded(const std::string& bytes)
      : storage(bytes.size() + kScanSlack, kCarriageReturn) {
    bytes.copy(storage.data(), bytes.size());
    size = bytes.size();
  }
  std::string_view View() const { return {storage.data(), size}; }

 private:
  std::vector<char> storage;
  std::size_t size = 0;
};

// A line, and the kinds of byte a cursor that tells them found in it.
struct ScannedLine {
  std::string bytes;
  ByteKinds kinds = 0;
  bool operator==(const ScannedLine&) const = default;
};

void PrintTo(const ScannedLine& line, std::ostream* os) {
  *os << ::testing::PrintToString(line.bytes) << " kinds "
      << static_cast<int>(line.kinds);
}

// Feeds the assembler the pieces one refill at a time, as a reader refills
// its buffer, each piece in storage of its own that stays until the next
// refill; an empty piece is no refill, as a read gives no bytes only at the
// end of its input.
template <typename Cursor>
class PieceFeeder {
 public:
  explicit PieceFeeder(const std::vector<std::string>& all) : pieces(all) {}

  // Refills `assembler` with the next piece, or ends its input.
  void Refill(LineAssembler<Cursor>* assembler) {
    while (next < pieces.size() && pieces[next].empty()) {
      ++next;
    }
    if (next == pieces.size()) {
      assembler->Refill({});
      return;
    }
    current.emplace(pieces[next++]);
    assembler->Refill(current->View());
  }

 private:
  const std::vector<std::string>& pieces;
  std::size_t next = 0;
  std::optional<Padded> current;
};

// The lines that the production assembler gives when the bytes come in
// these pieces, each with the kinds of byte it holds (none unless the cursor
// tells them). Each is numbered in turn, and none is lost.
template <ByteSearch kSearch, Kinds kKinds = Kinds::kUntold>
std::vector<ScannedLine> ScannedLines(const std::vector<std::string>& pieces,
                                      LineEnds ends = LineEnds::kAtReturn) {
  using Cursor = BasicLineCursor<kSearch, kKinds>;
  LineAssembler<Cursor> assembler(ends);
  PieceFeeder<Cursor> feeder(pieces);
  std::vector<ScannedLine> lines;
  for (;;) {
    Line line;
    const Assembly got = assembler.Next(&line);
    if (got == Assembly::kEnd) {
      EXPECT_EQ(assembler.Next(&line), Assembly::kEnd) << "the end stays";
      return lines;
    }
    if (got == Assembly::kRefill) {
      feeder.Refill(&assembler);
      continue;
    }
    EXPECT_FALSE(line.lost);
    EXPECT_EQ(line.number, static_cast<std::int64_t>(lines.size()) + 1);
    lines.push_back(ScannedLine{std::string(line.text), line.kinds});
  }
}

template <ByteSearch kSearch>
std::vector<std::string> LinesOf(const std::vector<std::string>& pieces,
                                 LineEnds ends = LineEnds::kAtReturn) {
  std::vector<std::string> lines;
  for (const ScannedLine& line : ScannedLines<kSearch>(pieces, ends)) {
    lines.push_back(line.bytes);
  }
  return lines;
}

// The kinds of byte in a line, as its words say them.
ByteKinds KindsByTheWording(const std::string& line) {
  ByteKinds kinds = 0;
  for (const char byte : line) {
    const auto value = static_cast<unsigned char>(byte);
    kinds |= value < 32 ? kHoldsControl : 0;
    kinds |= byte == '"' || byte == '\\' ? kHoldsQuoteOrBackslash : 0;
    kinds |= byte == ',' ? kHoldsComma : 0;
    kinds |= value >= 128 ? kHoldsNonAscii : 0;
    kinds |= byte == kLineFeed ? kHoldsLineFeed : 0;
  }
  return kinds;
}

// The number of lines, counted piece by piece as the count of a file is:
// the assembler passes over them.
template <ByteSearch kSearch>
std::int64_t CountOf(const std::vector<std::string>& pieces,
                     LineEnds ends = LineEnds::kAtReturn) {
  using Cursor = BasicLineCursor<kSearch>;
  LineAssembler<Cursor> assembler(ends);
  PieceFeeder<Cursor> feeder(pieces);
  while (assembler.Skip() == Assembly::kRefill) {
    feeder.Refill(&assembler);
  }
  return assembler.Count();
}

// The LFs that the counting cursor keeps inside lines, over all pieces, as
// the production assembler reads them; the lines it gives must be those of
// the plain cursor.
template <ByteSearch kSearch>
std::int64_t KeptLineFeedsOf(const std::vector<std::string>& pieces,
                             const std::vector<std::string>& lines,
                             LineEnds ends) {
  using Cursor = BasicLineCursor<kSearch, Kinds::kLineFeedsCounted>;
  LineAssembler<Cursor> assembler(ends);
  PieceFeeder<Cursor> feeder(pieces);
  std::int64_t kept = 0;
  std::vector<std::string> scanned;
  for (;;) {
    Line line;
    const Assembly got = assembler.Next(&line);
    if (got == Assembly::kEnd) {
      break;
    }
    if (got == Assembly::kRefill) {
      // The count is the cursor's, which each refill replaces.
      kept += assembler.ScanCursor().KeptLineFeeds();
      feeder.Refill(&assembler);
      continue;
    }
    scanned.emplace_back(line.text);
  }
  EXPECT_EQ(scanned, lines);
  return kept + assembler.ScanCursor().KeptLineFeeds();
}

// Both searches must give these lines and their count, the cursors that
// tell kinds the same lines with the kinds of byte in each, and the counting
// cursors the same lines with the LFs inside them counted.
void ExpectLines(const std::vector<std::string>& pieces,
                 const std::vector<std::string>& lines,
                 LineEnds ends = LineEnds::kAtReturn) {
  std::vector<ScannedLine> withKinds;
  for (const std::string& line : lines) {
    withKinds.push_back(ScannedLine{line, KindsByTheWording(line)});
  }
  EXPECT_EQ(LinesOf<ByteSearch::kScalar>(pieces, ends), lines);
  EXPECT_EQ(CountOf<ByteSearch::kScalar>(pieces, ends),
            static_cast<std::int64_t>(lines.size()));
  EXPECT_EQ(LinesOf<ByteSearch::kVector>(pieces, ends), lines);
  EXPECT_EQ(CountOf<ByteSearch::kVector>(pieces, ends),
            static_cast<std::int64_t>(lines.size()));
  EXPECT_EQ((ScannedLines<ByteSearch::kScalar, Kinds::kTold>(pieces, ends)),
            withKinds);
  EXPECT_EQ((ScannedLines<ByteSearch::kVector, Kinds::kTold>(pieces, ends)),
            withKinds);
  // The vectors that tell kinds, 16 bytes at a time as every processor
  // reads them, and 32 at a time where this one can.
  const bool wide = line_scan_detail::WideKinds();
  line_scan_detail::UseWideKinds(!wide);
  EXPECT_EQ((ScannedLines<ByteSearch::kVector, Kinds::kTold>(pieces, ends)),
            withKinds);
  line_scan_detail::UseWideKinds(wide);
  std::int64_t lineFeeds = 0;
  for (const std::string& line : lines) {
    lineFeeds += std::count(line.begin(), line.end(), kLineFeed);
  }
  EXPECT_EQ(KeptLineFeedsOf<ByteSearch::kScalar>(pieces, lines, ends),
            lineFeeds);
  EXPECT_EQ(KeptLineFeedsOf<ByteSearch::kVector>(pieces, lines, ends),
            lineFeeds);
}

// The rules as they are worded, a byte at a time: the scanner must agree.
// With `lineFeedEnds`, an LF ends a line as a CR does.
std::vector<std::string> LinesByTheWording(const std::string& bytes,
                                           bool lineFeedEnds = false) {
  std::vector<std::string> lines;
  std::string line;
  bool took = false;
  bool afterLineFeed = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == kEndOfDataMarker) {
      break;
    }
    if ((byte == kCarriageReturn && !afterLineFeed) ||
        (byte == kLineFeed && lineFeedEnds)) {
      lines.push_back(line);
      line.clear();
      took = false;
      if (byte == kCarriageReturn && i + 1 < bytes.size() &&
          bytes[i + 1] == kLineFeed) {
        ++i;
      }
      continue;
    }
    took = true;
    afterLineFeed = byte == kLineFeed;
    if (byte != 0) {
      line.push_back(byte);
    }
  }
  if (took) {
    lines.push_back(line);
  }
  return lines;
}

TEST(LineScanner, SameLinesWhereverTheBytesAreCut) {
  std::vector<LineCase> cases = LineRuleCases();
  cases.push_back({"long run",
                   std::string(100, 'x') + "\r\n" + std::string(70, 'y'),
                   {std::string(100, 'x'), std::string(70, 'y')}});
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesByTheWording(c.bytes), c.lines);
    ExpectLines({c.bytes}, c.lines);
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      ExpectLines({c.bytes.substr(0, cut), c.bytes.substr(cut)}, c.lines);
    }
    std::vector<std::string> bytewise;
    for (const char byte : c.bytes) {
      bytewise.emplace_back(1, byte);
    }
    ExpectLines(bytewise, c.lines);
  }
}

// Bytes drawn mostly from the ones the rules care about; with `text`, mostly
// letters and CR LF pairs, as real files are, so that whole chunks are
// counted at once, with now and then a byte that is not.
std::string RandomBytes(std::mt19937& random, std::size_t size, bool text) {
  static const char kAlphabet[] = {'a',  'b',  ' ',    '-',    '\r',
                                   '\n', '\0', '\x1a', '\x1f', '"',
                                   '\\', ',',  '\xff', '\t'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string bytes;
  while (bytes.size() < size) {
    if (text && percent(random) < 95) {
      bytes += percent(random) < 10 ? "\r\n" : "x";
      continue;
    }
    // Byte 26 ends the data, so it comes seldom enough to leave some.
    char byte = kAlphabet[pick(random)];
    if (byte == kEndOfDataMarker && percent(random) > 2) {
      byte = 'c';
    }
    bytes.push_back(byte);
  }
  return bytes;
}

TEST(LineScanner, AnLfAloneEndsALineWhenAsked) {
  const LineCase kCases[] = {
      {"lf ends lines", "abc\ndef\n", {"abc", "def"}},
      {"crlf still one end", "a\r\nb\r\n", {"a", "b"}},
      {"lone cr still ends", "a\rb", {"a", "b"}},
      {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
      {"nul and 26 as ever",
       "a\0b\nc\x1a"
       "d"s,
       {"ab", "c"}},
  };
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesByTheWording(c.bytes, true), c.lines);
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      ExpectLines({c.bytes.substr(0, cut), c.bytes.substr(cut)}, c.lines,
                  LineEnds::kAlsoLineFeed);
    }
  }
}

TEST(LineScanner, AgreesWithTheWordingInPiecesOfAnySize) {
  std::mt19937 random(20261223);
  std::uniform_int_distribution<std::size_t> length(0, 600);
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes =
        RandomBytes(random, length(random), round % 2 == 0);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t size =
          std::uniform_int_distribution<std::size_t>(0, 200)(random);
      pieces.push_back(bytes.substr(at, size));
      at += size;
    }
    SCOPED_TRACE(round);
    ExpectLines(pieces, LinesByTheWording(bytes));
    ExpectLines(pieces, LinesByTheWording(bytes, true),
                LineEnds::kAlsoLineFeed);
    if (HasFailure()) {
      return;
    }
  }
}

}  // namespace
}  // namespace tagstamp
