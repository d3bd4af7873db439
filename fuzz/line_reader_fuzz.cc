// The line rules over arbitrary bytes: the production assembler, with the
// converter's cursor and with the companions', is fed the input in pieces as
// short as the input's first byte says, each in storage whose slack is full
// of line ends, so that lines, CR LF pairs, NULs and byte 26 fall across
// every edge, as they do across a channel's refills; the count passes over
// the same pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/require.h"
#include "textfile/line.h"
#include "textfile/line_assembly.h"
#include "textfile/line_scan.h"

namespace tagstamp {
namespace {

// Feeds `assembler` the bytes in pieces of `pieceSize`, each in storage
// of its own that stays until the next refill, whose slack is full of line
// ends; after the last piece, the end of the input.
template <typename Cursor>
class PieceFeeder {
 public:
  PieceFeeder(const std::string& all, std::size_t size)
      : bytes(all), pieceSize(size) {}

  void Refill(LineAssembler<Cursor>* assembler) {
    const std::size_t size = std::min(pieceSize, bytes.size() - at);
    storage.assign(size + kScanSlack, kCarriageReturn);
    bytes.copy(storage.data(), size, at);
    at += size;
    assembler->Refill(std::string_view(storage.data(), size));
  }

 private:
  const std::string& bytes;
  std::size_t pieceSize;
  std::size_t at = 0;
  std::vector<char> storage;
};

// A line as read, with the kinds of byte a cursor that tells them found.
struct ReadLineBytes {
  std::string bytes;
  ByteKinds kinds = 0;
  bool operator==(const ReadLineBytes&) const = default;
};

// The lines of `bytes` fed in pieces of `pieceSize` bytes to the production
// assembler with `Cursor`.
template <typename Cursor>
std::vector<ReadLineBytes> LinesInPieces(const std::string& bytes,
                                         std::size_t pieceSize) {
  LineAssembler<Cursor> assembler;
  PieceFeeder<Cursor> feeder(bytes, pieceSize);
  std::vector<ReadLineBytes> lines;
  for (;;) {
    Line line;
    const Assembly got = assembler.Next(&line);
    if (got == Assembly::kEnd) {
      Require(assembler.Next(&line) == Assembly::kEnd, "the end stays");
      return lines;
    }
    if (got == Assembly::kRefill) {
      feeder.Refill(&assembler);
      continue;
    }
    Require(!line.lost, "no line is lost");
    Require(line.number == static_cast<std::int64_t>(lines.size()) + 1,
            "lines are numbered in turn");
    Require(!line.inBuffer || line.text.size() <= pieceSize,
            "a line in the buffer lies within one piece");
    lines.push_back(ReadLineBytes{std::string(line.text), line.kinds});
  }
}

// The number of lines, as the counting pass of a file makes it.
std::int64_t CountInPieces(const std::string& bytes, std::size_t pieceSize) {
  LineAssembler<LineCursor> assembler;
  PieceFeeder<LineCursor> feeder(bytes, pieceSize);
  while (assembler.Skip() == Assembly::kRefill) {
    feeder.Refill(&assembler);
  }
  return assembler.Count();
}

// The kinds of byte in a line, as their words say them.
ByteKinds KindsOf(const std::string& line) {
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

// The input up to its first byte 26, less its NUL bytes: what the lines and
// their line ends must give back.
std::string Readable(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    if (byte == kEndOfDataMarker) {
      break;
    }
    if (byte != 0) {
      text.push_back(byte);
    }
  }
  return text;
}

// True when the lines, each followed by CR LF, a lone CR, or (the last only)
// nothing, make up exactly `text`. Where a CR is followed by an LF that could
// either end the pair or begin the next line, both readings are followed.
bool LinesMakeUp(const std::vector<std::string>& lines,
                 const std::string& text) {
  std::set<std::size_t> positions = {0};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::set<std::size_t> next;
    for (const std::size_t at : positions) {
      if (text.compare(at, lines[i].size(), lines[i]) != 0) {
        continue;
      }
      const std::size_t end = at + lines[i].size();
      if (end == text.size()) {
        if (i + 1 == lines.size()) {
          next.insert(end);
        }
        continue;
      }
      if (text[end] != kCarriageReturn) {
        continue;
      }
      next.insert(end + 1);
      if (end + 1 < text.size() && text[end + 1] == kLineFeed) {
        next.insert(end + 2);
      }
    }
    positions = std::move(next);
  }
  return positions.count(text.size()) == 1;
}

}  // namespace
}  // namespace tagstamp

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tagstamp;
  if (size == 0) {
    return 0;
  }
  const std::size_t pieceSize = data[0] == 0 ? 512 : data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<ReadLineBytes> read =
      LinesInPieces<LineCursor>(bytes, pieceSize);
  std::vector<std::string> lines;
  for (const ReadLineBytes& line : read) {
    Require(line.kinds == 0, "a cursor that does not tell kinds tells none");
    lines.push_back(line.bytes);
  }
  Require(CountInPieces(bytes, pieceSize) ==
              static_cast<std::int64_t>(lines.size()),
          "the count is the number of lines read");
  Require(LinesInPieces<LineCursor>(bytes, bytes.size() + 1) == read,
          "the lines are the same however the bytes are cut");
  const std::vector<ReadLineBytes> withKinds =
      LinesInPieces<KindsLineCursor>(bytes, pieceSize);
  Require(withKinds.size() == lines.size(),
          "a cursor that tells kinds reads the same lines");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Require(withKinds[i].bytes == lines[i] &&
                withKinds[i].kinds == KindsOf(lines[i]),
            "a cursor that tells kinds reads the same lines, and their kinds");
  }

  for (const std::string& got : lines) {
    Require(got.find('\0') == std::string::npos, "no NUL in a line");
    Require(got.find(kEndOfDataMarker) == std::string::npos,
            "no byte 26 in a line");
    for (std::size_t i = got.find(kCarriageReturn); i != std::string::npos;
         i = got.find(kCarriageReturn, i + 1)) {
      Require(i > 0 && got[i - 1] == kLineFeed,
              "a CR in a line stands right after an LF");
    }
  }
  Require(LinesMakeUp(lines, Readable(bytes)),
          "the lines and their line ends give back the input");
  const std::size_t marker = bytes.find(kEndOfDataMarker);
  const bool noByteBeforeTheEnd =
      (marker == std::string::npos ? bytes.size() : marker) == 0;
  Require(lines.empty() == noByteBeforeTheEnd,
          "no line only when the data ends at its first byte");
  return 0;
}
