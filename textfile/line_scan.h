// The line rules over a span of bytes, apart from any file: what a line is,
// where it ends, and where the data ends. The channels feed their buffers to
// it one refill at a time; tests and the fuzzer feed it bytes in pieces of
// any size. It touches no file, no channel and nothing global.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tagstamp {

inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;
inline constexpr char kEndOfDataMarker = 26;

// The scan reads whole 32-byte blocks, so up to this many bytes after a span
// must be readable; it looks at them and ignores what it finds.
inline constexpr std::size_t kScanSlack = 32;

// What the rules need to carry from one span to the next.
struct LineScanState {
  // The line so far has taken a byte (a dropped NUL too): when the data ends
  // now, there is a line to deliver.
  bool tookByte = false;
  // The byte taken just before is an LF of this line, so a CR stays in it.
  bool afterLineFeed = false;
  // The last line ended at a CR at the very end of a span, so an LF first
  // in the next span belongs to that line end.
  bool lineFeedMayFollow = false;
};

enum class LineScanStop : std::uint8_t {
  // The span is used up and the line goes on in the next one.
  kMore,
  // A CR ended the line (it, and an LF right after it, are consumed).
  kLineEnd,
  // A NUL, consumed and dropped: the line's bytes go on after it.
  kNul,
  // A byte 26: the data ends before it, and nothing after it is read.
  kEndOfData,
};

// One scan: the line's bytes in the span are [begin, end), and the next scan
// starts `consumed` bytes into it.
struct LineScan {
  LineScanStop stop = LineScanStop::kMore;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t consumed = 0;
};

// Scans `bytes` from its start by the line rules until a line ends, a NUL is
// dropped, the data ends, or the span does. A CR ends a line, except a CR
// right after an LF of the same line, which stays in the line as the LF does;
// an LF right after a line-ending CR belongs to that line end; NUL bytes are
// dropped; the data ends at the first byte 26. An empty span scans to kMore
// with nothing consumed.
LineScan ScanLine(LineScanState* state, std::string_view bytes);

// The first byte in [begin, end) that the rules must look at (0, 10, 13 or
// 26), or end. The kScanSlack bytes after end must be readable.
const char* FindSpecial(const char* begin, const char* end);
// The two ways of finding it, the one FindSpecial uses and the other; tests
// require that they agree. The vector one exists where SSE2 does.
const char* FindSpecialScalar(const char* begin, const char* end);
#if defined(__SSE2__)
const char* FindSpecialVector(const char* begin, const char* end);
#endif

}  // namespace tagstamp
