#include "export/parts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "convert/convert_messages.h"
#include "textfile/byte_search.h"
#include "textfile/os_file.h"
#include "textfile/wide_bytes.h"

namespace tagstamp {
namespace {

// The bytes of a part are counted this many at a time, with the line
// scan's slack after them.
constexpr std::size_t kWindow = std::size_t{64} * 1024;
// A split point is most often found within a message or two of where the
// search begins, so its bytes are read in smaller windows.
constexpr std::size_t kSearchWindow = std::size_t{4} * 1024;

// Consecutive windows of the bytes from an offset on.
class Windows {
 public:
  Windows(SourceBytes& source, std::int64_t from, std::int64_t until,
          std::size_t most)
      : bytes(source),
        next(from),
        end(until),
        size(most),
        buffer(new char[most + kScanSlack]) {}

  // The next window, empty at the end; false, with *error set, when a read
  // was refused.
  bool Next(std::string_view* window, int* error) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), end - next));
    std::size_t got = 0;
    if (wanted > 0) {
      got = bytes.ReadAt(next, buffer.get(), wanted, error);
      if (*error != 0) {
        return false;
      }
    }
    // The scans look at the slack, and ignore what they find there.
    std::memset(buffer.get() + got, 0, kScanSlack);
    start = next;
    next += static_cast<std::int64_t>(got);
    *window = std::string_view(buffer.get(), got);
    return true;
  }
  // The offset of the window's first byte.
  std::int64_t Start() const { return start; }

 private:
  SourceBytes& bytes;
  std::int64_t next;
  std::int64_t end;
  std::int64_t start = 0;
  std::size_t size;
  std::unique_ptr<char[]> buffer;
};

// The first bytes of a line, as many as the separator test looks at, and
// whether it holds anything at all.
struct LineStart {
  char bytes[kSeparatorLine.size()];
  std::size_t size = 0;

  void Take(std::string_view piece) {
    const std::size_t taken = std::min(piece.size(), sizeof bytes - size);
    std::memcpy(bytes + size, piece.data(), taken);
    size += taken;
  }
  // What the converter drops: a line that holds nothing once its NULs are
  // gone.
  bool Empty() const { return size == 0; }
  bool BeginsWithSeparator() const {
    return std::string_view(bytes, size) == kSeparatorLine;
  }
};

// The line ends of plain chunks of 64 bytes, each with the byte before it
// readable: chunks where every LF comes right after a CR (or an LF ends a
// line too) and no byte 26 is. In such a chunk every CR ends a line, when
// the byte before the chunk leaves no LF of a line before it: a CR stays in
// a line only right after an LF of that line, and such an LF comes after no
// line-ending CR. So its count is its CRs, and, when an LF ends a line too,
// its LFs that no CR comes right before.
struct PlainRun {
  // Where the first chunk that is not plain begins, or the end.
  std::size_t end = 0;
  std::int64_t lineEnds = 0;
};

constexpr std::size_t kChunk = 64;

// The plain chunks from `at` on, before `end` (whole chunks), 16 bytes at
// a time: the counts summed in a vector, whose lanes take at most 4 for
// each chunk, so they are added up before they could overflow.
template <bool kLineFeedEnds>
PlainRun CountPlainChunks(const char* bytes, std::size_t at, std::size_t end) {
  using byte_search::Bits;
  using byte_search::Load;
  using byte_search::Vector;
  const auto marked = [](auto marks) { return std::bit_cast<Vector>(marks); };
  const auto unless = [](Vector marks, Vector without) {
#if defined(__SSE2__)
    return std::bit_cast<Vector>(_mm_andnot_si128(
        std::bit_cast<__m128i>(without), std::bit_cast<__m128i>(marks)));
#else
    return marks & ~without;
#endif
  };
  const auto sum = [](Vector counts) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < byte_search::kVectorBytes; ++i) {
      total += counts[i];
    }
    return total;
  };
  constexpr unsigned char kReturn = kCarriageReturn;
  constexpr unsigned char kFeed = kLineFeed;
  constexpr unsigned char kEnd = kEndOfDataMarker;
  PlainRun run;
  Vector counts{};
  int pending = 0;
  for (; at < end; at += kChunk) {
    Vector ends{};
    Vector odd{};
    for (std::size_t i = 0; i < kChunk; i += byte_search::kVectorBytes) {
      const Vector chunk = Load(bytes + at + i);
      const Vector returns = marked(chunk == kReturn);
      const Vector ownFeeds = unless(
          marked(chunk == kFeed), marked(Load(bytes + at + i - 1) == kReturn));
      odd |= marked(chunk == kEnd);
      if constexpr (kLineFeedEnds) {
        ends -= returns | ownFeeds;
      } else {
        ends -= returns;
        odd |= ownFeeds;
      }
    }
    if (Bits(odd) != 0) {
      break;
    }
    counts += ends;
    if (++pending == 255 / 4) {
      run.lineEnds += sum(counts);
      counts = Vector{};
      pending = 0;
    }
  }
  run.end = at;
  run.lineEnds += sum(counts);
  return run;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAGSTAMP_WIDE_COUNT 1

// CountPlainChunks 32 bytes at a time, for a processor with AVX2: the
// lanes take at most 2 for each chunk.
template <bool kLineFeedEnds>
[[gnu::target("avx2")]] PlainRun CountPlainChunksWide(const char* bytes,
                                                      std::size_t at,
                                                      std::size_t end) {
  const __m256i returnByte = _mm256_set1_epi8(kCarriageReturn);
  const __m256i feedByte = _mm256_set1_epi8(kLineFeed);
  const __m256i endByte = _mm256_set1_epi8(kEndOfDataMarker);
  PlainRun run;
  __m256i counts = _mm256_setzero_si256();
  int pending = 0;
  for (; at < end; at += kChunk) {
    __m256i ends = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    for (std::size_t i = 0; i < kChunk; i += 32) {
      const __m256i chunk = Load32(bytes + at + i);
      const __m256i returns = _mm256_cmpeq_epi8(chunk, returnByte);
      const __m256i ownFeeds = _mm256_andnot_si256(
          _mm256_cmpeq_epi8(Load32(bytes + at + i - 1), returnByte),
          _mm256_cmpeq_epi8(chunk, feedByte));
      odd = _mm256_or_si256(odd, _mm256_cmpeq_epi8(chunk, endByte));
      if constexpr (kLineFeedEnds) {
        ends = _mm256_sub_epi8(ends, _mm256_or_si256(returns, ownFeeds));
      } else {
        ends = _mm256_sub_epi8(ends, returns);
        odd = _mm256_or_si256(odd, ownFeeds);
      }
    }
    if (_mm256_movemask_epi8(odd) != 0) {
      break;
    }
    counts = _mm256_add_epi8(counts, ends);
    if (++pending == 255 / 2) {
      run.lineEnds += SumOf(counts);
      counts = _mm256_setzero_si256();
      pending = 0;
    }
  }
  run.end = at;
  run.lineEnds += SumOf(counts);
  return run;
}
#endif

// The line ends of a stream of bytes, counted by the line rules 64 bytes at
// a time: runs of plain chunks with vectors, and any other chunk a byte the
// rules care about at a time.
class LineEndCounter {
 public:
  LineEndCounter(LineEnds ends, Lanes lanes)
      : lineFeedEnds(ends == LineEnds::kAlsoLineFeed),
        wide(lanes == Lanes::kWidest && byte_search::HasWideLanes()) {}

  // Counts the line ends of `bytes`, which have kScanSlack readable bytes
  // after them; false when a byte 26 ends the data among them, at byte
  // EndOfDataAt of them.
  bool Count(std::string_view bytes) {
    const std::size_t size = bytes.size();
    // The first chunk is walked: the test of a plain chunk looks at the byte
    // before it.
    const std::size_t first = std::min(size, kChunk);
    if (!Walk(bytes.data(), first, 0)) {
      return false;
    }
    std::size_t at = first;
    const std::size_t wholeChunks = at + (size - at) / kChunk * kChunk;
    while (at < wholeChunks) {
      // A CR just before the chunk that stayed in its line leaves an LF at
      // the chunk's start in the line; otherwise a run may begin here.
      if (lineFeedEnds ||
          (after != After::kOwnFeed &&
           (after != After::kByte || bytes[at - 1] != kCarriageReturn))) {
        const PlainRun run = CountPlain(bytes.data(), at, wholeChunks);
        lineEnds += run.lineEnds;
        if (run.end != at) {
          const char last = bytes[run.end - 1];
          took = last != kCarriageReturn && last != kLineFeed;
          after = last == kCarriageReturn ? After::kEndingReturn : After::kByte;
          at = run.end;
          continue;
        }
      }
      if (!Walk(bytes.data() + at, kChunk, at)) {
        return false;
      }
      at += kChunk;
    }
    return at == size || Walk(bytes.data() + at, size - at, at);
  }

  // The lines counted: a last line without a line end is a line still.
  std::int64_t Lines() const { return lineEnds + (took ? 1 : 0); }
  std::size_t EndOfDataAt() const { return endOfDataAt; }

 private:
  // What the last byte looked at leaves: any byte of a line (a NUL too),
  // an LF of a line, after which a CR stays in the line; or a line-ending
  // CR, whose LF right after it belongs to its line end.
  enum class After : std::uint8_t { kByte, kOwnFeed, kEndingReturn };

  PlainRun CountPlain(const char* bytes, std::size_t at,
                      std::size_t end) const {
#if defined(TAGSTAMP_WIDE_COUNT)
    if (wide) {
      return lineFeedEnds ? CountPlainChunksWide<true>(bytes, at, end)
                          : CountPlainChunksWide<false>(bytes, at, end);
    }
#endif
    return lineFeedEnds ? CountPlainChunks<true>(bytes, at, end)
                        : CountPlainChunks<false>(bytes, at, end);
  }

  // Walks the bytes the rules care about among `size` bytes (at most a
  // chunk) at `chunk`, byte `offset` of the span, one at a time; false at
  // a byte 26.
  bool Walk(const char* chunk, std::size_t size, std::size_t offset) {
    using byte_search::Bits;
    using byte_search::Load;
    using byte_search::Vector;
    std::uint64_t marked = 0;
    for (std::size_t at = 0; at < kChunk; at += byte_search::kVectorBytes) {
      const Vector bytes = Load(chunk + at);
      marked |= std::uint64_t{Bits((bytes == kReturn) | (bytes == kFeed) |
                                   (bytes == kEnd))}
                << at;
    }
    if (size < kChunk) {
      marked &= (std::uint64_t{1} << size) - 1;
    }
    // Where the state `after` tells of the byte before; and just after the
    // last line end (with its LF) among the bytes, when there is one.
    std::size_t next = 0;
    std::size_t lineEnd = 0;
    bool ended = false;
    const auto endLine = [&](std::size_t past) {
      lineEnd = past;
      ended = true;
    };
    while (marked != 0) {
      const auto at = static_cast<std::size_t>(std::countr_zero(marked));
      marked &= marked - 1;
      if (at != next) {
        after = After::kByte;
      }
      next = at + 1;
      const char byte = chunk[at];
      if (byte == kEndOfDataMarker) {
        took = ended ? lineEnd < at : took || at > 0;
        endOfDataAt = offset + at;
        return false;
      }
      if (byte == kCarriageReturn) {
        if (after == After::kOwnFeed && !lineFeedEnds) {
          after = After::kByte;
        } else {
          ++lineEnds;
          endLine(at + 1);
          after = After::kEndingReturn;
        }
      } else if (after == After::kEndingReturn) {
        endLine(at + 1);
        after = After::kByte;
      } else if (lineFeedEnds) {
        ++lineEnds;
        endLine(at + 1);
      } else {
        after = After::kOwnFeed;
      }
    }
    if (next != size) {
      after = After::kByte;
    }
    took = ended ? lineEnd < size : took || size > 0;
    return true;
  }

  static constexpr unsigned char kReturn = kCarriageReturn;
  static constexpr unsigned char kFeed = kLineFeed;
  static constexpr unsigned char kEnd = kEndOfDataMarker;

  bool lineFeedEnds;
  bool wide;
  After after = After::kByte;
  std::int64_t lineEnds = 0;
  // Bytes of a line have come after the last line end.
  bool took = false;
  std::size_t endOfDataAt = 0;
};

}  // namespace

std::size_t FileBytes::ReadAt(std::int64_t offset, char* into,
                              std::size_t wanted, int* error) {
  std::size_t got = 0;
  while (got < wanted) {
    const OsResult read = Os().ReadAt(fd, into + got, wanted - got,
                                      offset + static_cast<std::int64_t>(got));
    if (read.error != 0) {
      *error = read.error;
      return 0;
    }
    if (read.value == 0) {
      break;
    }
    got += static_cast<std::size_t>(read.value);
  }
  return got;
}

std::size_t MemoryBytes::ReadAt(std::int64_t offset, char* into,
                                std::size_t wanted, int* /*error*/) {
  const auto at = static_cast<std::size_t>(offset);
  if (at >= bytes.size()) {
    return 0;
  }
  const std::size_t got = std::min(wanted, bytes.size() - at);
  std::memcpy(into, bytes.data() + at, got);
  return got;
}

SplitPoint FindSplitPoint(SourceBytes& bytes, std::int64_t from,
                          LineEnds ends) {
  const std::int64_t size = bytes.Size();
  SplitPoint point;
  point.ended = true;
  point.offset = size;
  from = std::clamp<std::int64_t>(from, 0, size);
  // The byte before `from`, which tells whether a CR there ends a line.
  char before = 0;
  if (from > 0) {
    (void)bytes.ReadAt(from - 1, &before, 1, &point.error);
    if (point.error != 0) {
      return point;
    }
  }
  Windows windows(bytes, from, size, kSearchWindow);
  std::string_view window;
  // First, a byte that surely ends a line; the lines after it are then the
  // file's own lines.
  std::int64_t lineStart = -1;
  LineScanState state;
  while (lineStart < 0) {
    if (!windows.Next(&window, &point.error)) {
      return point;
    }
    if (window.empty()) {
      return point;
    }
    for (std::size_t i = 0; i < window.size(); ++i) {
      const char byte = window[i];
      if (byte == kEndOfDataMarker) {
        point.offset = windows.Start() + static_cast<std::int64_t>(i);
        return point;
      }
      const bool endsLine =
          ends == LineEnds::kAlsoLineFeed
              ? byte == kCarriageReturn || byte == kLineFeed
              : byte == kCarriageReturn && before != kLineFeed;
      before = byte;
      if (endsLine) {
        lineStart = windows.Start() + static_cast<std::int64_t>(i) + 1;
        // An LF right after a CR belongs to its line end.
        state.lineFeedMayFollow = byte == kCarriageReturn;
        break;
      }
    }
  }
  // Then whole lines, by the line rules: the first that holds something and
  // does not begin with the separator is a record or a body line, so the
  // state is known; the next that begins with the separator then ends a
  // message, and the split point is just after its line end.
  Windows lines(bytes, lineStart, size, kSearchWindow);
  bool stateKnown = false;
  LineStart line;
  bool separatorEnded = false;
  for (;;) {
    if (!lines.Next(&window, &point.error)) {
      return point;
    }
    if (separatorEnded) {
      // The separator's CR was the last byte of the window before: an LF
      // that comes next belongs to its line end.
      point.ended = false;
      point.offset =
          lines.Start() + (!window.empty() && window[0] == kLineFeed ? 1 : 0);
      return point;
    }
    if (window.empty()) {
      // The file ends, and its last line, if any, has no line end.
      return point;
    }
    LineCursor cursor(window, ends);
    while (!cursor.AtEnd()) {
      const LineScan scan = cursor.Next(&state);
      line.Take(window.substr(scan.begin, scan.end - scan.begin));
      if (scan.stop == LineScanStop::kNul || scan.stop == LineScanStop::kMore) {
        continue;
      }
      if (scan.stop == LineScanStop::kEndOfData) {
        point.offset = lines.Start() + static_cast<std::int64_t>(scan.end);
        return point;
      }
      // A line has ended.
      if (!line.Empty()) {
        if (stateKnown && line.BeginsWithSeparator()) {
          if (state.lineFeedMayFollow) {
            separatorEnded = true;
            break;
          }
          point.ended = false;
          point.offset = lines.Start() + static_cast<std::int64_t>(scan.next);
          return point;
        }
        stateKnown = stateKnown || !line.BeginsWithSeparator();
      }
      line = LineStart();
    }
  }
}

LinesBetween CountLinesBetween(SourceBytes& bytes, std::int64_t begin,
                               std::int64_t end, LineEnds ends, Lanes lanes) {
  LinesBetween counted;
  Windows windows(bytes, begin, end, kWindow);
  LineEndCounter counter(ends, lanes);
  std::string_view window;
  for (;;) {
    if (!windows.Next(&window, &counted.error)) {
      return counted;
    }
    if (window.empty()) {
      break;
    }
    if (!counter.Count(window)) {
      counted.endOfData = true;
      counted.endOfDataAt =
          windows.Start() + static_cast<std::int64_t>(counter.EndOfDataAt());
      break;
    }
  }
  counted.lines = counter.Lines();
  return counted;
}

std::int64_t NominalStart(std::int64_t size, std::int64_t k, std::int64_t n) {
  // (k - 1) * size / n, rounded down, without the product, which may not
  // fit: size is q * n + r, and (k - 1) * r is below n * n.
  const std::int64_t q = size / n;
  const std::int64_t r = size % n;
  return (k - 1) * q + (k - 1) * r / n;
}

}  // namespace tagstamp
