#include "textfile/line_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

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

// The lines that the scans give when the bytes come in these pieces, as a
// channel would put them together.
std::vector<std::string> LinesOf(const std::vector<std::string>& pieces) {
  LineScanState state;
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& piece : pieces) {
    const Padded padded(piece);
    std::string_view rest = padded.View();
    for (;;) {
      const LineScan scan = ScanLine(&state, rest);
      line.append(rest.substr(scan.begin, scan.end - scan.begin));
      rest.remove_prefix(scan.consumed);
      if (scan.stop == LineScanStop::kLineEnd) {
        lines.push_back(line);
        line.clear();
      } else if (scan.stop == LineScanStop::kEndOfData) {
        if (state.tookByte) {
          lines.push_back(line);
        }
        return lines;
      } else if (scan.stop == LineScanStop::kMore) {
        break;
      }
    }
  }
  if (state.tookByte) {
    lines.push_back(line);
  }
  return lines;
}

// The rules as they are worded, a byte at a time: the scanner must agree.
std::vector<std::string> LinesByTheWording(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool took = false;
  bool afterLineFeed = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == kEndOfDataMarker) {
      break;
    }
    if (byte == kCarriageReturn && !afterLineFeed) {
      lines.push_back(line);
      line.clear();
      took = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == kLineFeed) {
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

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(ScanLine, SameLinesWhereverTheBytesAreCut) {
  const LineCase kCases[] = {
      {"crlf ends lines", "abc\r\ndef\r\n", {"abc", "def"}},
      {"last line without end", "abc\r\ndef", {"abc", "def"}},
      {"lone lf stays inside", "abc\ndef\n", {"abc\ndef\n"}},
      {"lone cr ends a line", "a\r\rb", {"a", "", "b"}},
      {"cr after lf stays", "a\n\rb\r\n", {"a\n\rb"}},
      {"lf first in a line", "\r\n\nx\r\n", {"", "\nx"}},
      {"byte 26 ends the data",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"byte 26 first",
       "\x1a"
       "abc\r\n",
       {}},
      {"nul is dropped", "a\0b"s, {"ab"}},
      {"only a nul is one empty line", "\0"s, {""}},
      {"nul breaks the lf cr pair", "a\n\0\rb"s, {"a\n", "b"}},
      {"nul parts a cr from its lf", "a\r\0\nb"s, {"a", "\nb"}},
      {"byte 26 after a cr", "a\r\x1a\n", {"a"}},
      {"empty", "", {}},
      {"long run",
       std::string(100, 'x') + "\r\n" + std::string(70, 'y'),
       {std::string(100, 'x'), std::string(70, 'y')}},
  };
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesByTheWording(c.bytes), c.lines);
    EXPECT_EQ(LinesOf({c.bytes}), c.lines);
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(LinesOf({c.bytes.substr(0, cut), c.bytes.substr(cut)}),
                c.lines);
    }
    std::vector<std::string> bytewise;
    for (const char byte : c.bytes) {
      bytewise.emplace_back(1, byte);
    }
    EXPECT_EQ(LinesOf(bytewise), c.lines);
  }
}

// Bytes drawn mostly from the ones the rules care about.
std::string RandomBytes(std::mt19937& random, std::size_t size) {
  static const char kAlphabet[] = {'a',  'b',  ' ',    '-',    '\r',
                                   '\n', '\0', '\x1a', '\x1f', '\xff'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  std::uniform_int_distribution<int> rare(0, 99);
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    // Byte 26 ends the data, so it comes seldom enough to leave some.
    char byte = kAlphabet[pick(random)];
    if (byte == kEndOfDataMarker && rare(random) > 2) {
      byte = 'c';
    }
    bytes.push_back(byte);
  }
  return bytes;
}

TEST(ScanLine, AgreesWithTheWordingInPiecesOfAnySize) {
  std::mt19937 random(20261223);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  for (int round = 0; round < 2000; ++round) {
    const std::string bytes = RandomBytes(random, length(random));
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t size =
          std::uniform_int_distribution<std::size_t>(0, 80)(random);
      pieces.push_back(bytes.substr(at, size));
      at += size;
    }
    ASSERT_EQ(LinesOf(pieces), LinesByTheWording(bytes)) << round;
  }
}

TEST(FindSpecial, BothSearchesFindTheSameByte) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // Few special bytes, as in text, and some rounds with none at all.
    std::string bytes(std::uniform_int_distribution<int>(0, 100)(random), 'x');
    const int specials = std::uniform_int_distribution<int>(0, 3)(random);
    for (int i = 0; i < specials && !bytes.empty(); ++i) {
      bytes[std::uniform_int_distribution<std::size_t>(
          0, bytes.size() - 1)(random)] = "\0\n\r\x1a\x1f\x7f"[i % 6];
    }
    const Padded padded(bytes);
    const char* data = padded.View().data();
    for (std::size_t begin = 0; begin <= bytes.size(); ++begin) {
      for (std::size_t end = begin; end <= bytes.size(); ++end) {
        const char* scalar = FindSpecialScalar(data + begin, data + end);
        ASSERT_EQ(FindSpecial(data + begin, data + end), scalar);
#if defined(__SSE2__)
        ASSERT_EQ(FindSpecialVector(data + begin, data + end), scalar);
#endif
      }
    }
  }
}

}  // namespace
}  // namespace tagstamp
