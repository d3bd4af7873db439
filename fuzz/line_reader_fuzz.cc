// The line rules over arbitrary bytes: the scanner is fed the input in
// pieces as short as the input's first byte says, each in storage whose
// slack is full of line ends, so that lines, CR LF pairs, NULs and byte 26
// fall across every edge, as they do across a channel's refills.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/require.h"
#include "textfile/line_scan.h"

namespace tagstamp {
namespace {

// The lines of `bytes` fed in pieces of `pieceSize` bytes, and their count
// as the counting pass of a file makes it.
std::vector<std::string> LinesInPieces(const std::string& bytes,
                                       std::size_t pieceSize,
                                       std::int64_t* counted) {
  LineScanState state;
  LineScanState countState;
  *counted = 0;
  bool countEnded = false;
  std::vector<std::string> lines;
  std::string line;
  std::vector<char> storage;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    const std::size_t size = std::min(pieceSize, bytes.size() - at);
    storage.assign(size + kScanSlack, kCarriageReturn);
    bytes.copy(storage.data(), size, at);
    const std::string_view span(storage.data(), size);
    if (!countEnded) {
      LineCursor counter(span);
      const LineCount count = counter.CountLineEnds(&countState);
      *counted += count.lineEnds;
      countEnded = count.endOfData;
    }
    LineCursor cursor(span);
    for (;;) {
      const LineScan scan = cursor.Next(&state);
      Require(scan.begin <= scan.end && scan.end <= scan.next &&
                  scan.next <= span.size(),
              "a scan stays inside its span");
      line.append(span.substr(scan.begin, scan.end - scan.begin));
      if (scan.stop == LineScanStop::kLineEnd) {
        lines.push_back(line);
        line.clear();
      } else if (scan.stop == LineScanStop::kEndOfData) {
        if (state.tookByte) {
          lines.push_back(line);
        }
        *counted += countState.tookByte ? 1 : 0;
        return lines;
      } else if (scan.stop == LineScanStop::kMore) {
        Require(cursor.AtEnd(), "a scan that wants more has used its span");
        break;
      }
    }
  }
  if (state.tookByte) {
    lines.push_back(line);
  }
  *counted += countState.tookByte ? 1 : 0;
  return lines;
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
  std::int64_t counted = 0;
  const std::vector<std::string> lines =
      LinesInPieces(bytes, pieceSize, &counted);
  Require(counted == static_cast<std::int64_t>(lines.size()),
          "the count is the number of lines read");
  std::int64_t countedWhole = 0;
  Require(lines == LinesInPieces(bytes, bytes.size() + 1, &countedWhole),
          "the lines are the same however the bytes are cut");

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
