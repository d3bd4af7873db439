#include "textfile/line_scan.h"

#include <atomic>
#include <cstring>

#include "textfile/wide_bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAGSTAMP_WIDE_PASS 1
#endif

namespace tagstamp {
namespace {

using line_scan_detail::kChunk;

#if defined(__x86_64__)
bool ProcessorReadsWide() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#else
bool ProcessorReadsWide() { return false; }
#endif

std::atomic<bool>& WideKindsChosen() {
  static std::atomic<bool> chosen{ProcessorReadsWide()};
  return chosen;
}

#if defined(TAGSTAMP_WIDE_PASS)

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Byte32(char byte) {
  return _mm256_set1_epi8(byte);
}

// The bytes of the 32 at `at` that stop a pass of plain lines: a NUL, a
// byte 26, an LF that no CR comes right before, a byte after a CR that is
// no LF (a CR alone ends a line, which the pass leaves to the line scan),
// and `stopByte` at the start of a line.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Stops32(
    const char* at, __m256i stopByte) {
  const __m256i bytes = Load32(at);
  const __m256i before = Load32(at - 1);
  const __m256i lineFeed = _mm256_cmpeq_epi8(bytes, Byte32(kLineFeed));
  const __m256i afterReturn =
      _mm256_cmpeq_epi8(before, Byte32(kCarriageReturn));
  const __m256i afterFeed = _mm256_cmpeq_epi8(before, Byte32(kLineFeed));
  // A NUL or a byte 26: the smaller of the byte and it with 26 taken out
  // is 0.
  const __m256i nulOr26 = _mm256_cmpeq_epi8(
      _mm256_min_epu8(bytes, _mm256_xor_si256(bytes, Byte32(kEndOfDataMarker))),
      _mm256_setzero_si256());
  const __m256i alone = _mm256_xor_si256(lineFeed, afterReturn);
  const __m256i stopped =
      _mm256_and_si256(_mm256_cmpeq_epi8(bytes, stopByte), afterFeed);
  return _mm256_or_si256(_mm256_or_si256(nulOr26, alone), stopped);
}

// The bits of 64 bytes at `at` where a byte of `marks` is marked, from two
// vectors of marks.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Bits64(
    __m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(high)))
             << 32;
}

// The bytes below 32 of the 64 at `chunk`, as Candidates finds them with
// the vector search; taken in line where PassUpTo is built for AVX2.
[[gnu::target("avx2")]] inline std::uint64_t WideCandidates(const char* chunk) {
  // A byte is below 32 when the larger of it and 31 is 31: one vector of
  // 31s, and no zeros beside it, for the loops that take this in line.
  const __m256i belowSpace = Byte32(31);
  return Bits64(
      _mm256_cmpeq_epi8(_mm256_max_epu8(Load32(chunk), belowSpace), belowSpace),
      _mm256_cmpeq_epi8(_mm256_max_epu8(Load32(chunk + 32), belowSpace),
                        belowSpace));
}

// Passes the plain lines from `from` (a line's start, after a line end in
// the span) as BasicLineCursor::PassUpTo does before its mark, 64 bytes at a
// time: lines that end in CR LF, hold no NUL, no byte 26 and no LF of their
// own, and do not begin with `stopByte`. It stops at the start of the line
// that holds the first byte that is not so, or at the start of the line
// that holds the last 64 bytes of the span; gives where it stopped, *lines
// the lines passed.
[[gnu::target("avx2")]] std::size_t PassPlainLinesWide(const char* bytes,
                                                       std::size_t end,
                                                       std::size_t from,
                                                       char stopByte,
                                                       std::int64_t* lines) {
  *lines = 0;
  if (from == 0) {
    return from;
  }
  const __m256i stop = Byte32(stopByte);
  const __m256i ret = Byte32(kCarriageReturn);
  std::int64_t counted = 0;
  std::size_t at = from;
  // The CRs of the 64 bytes at `at` before the byte that stops the pass.
  std::uint64_t returnsBefore = 0;
  bool stopped = false;
  while (!stopped && at + kChunk < end) {
    // The CRs of the bytes passed, counted a byte a lane: a chunk adds at
    // most 2 to a lane, so the lanes are added up after at most 127.
    __m256i returns = _mm256_setzero_si256();
    const std::size_t last = std::min(end - kChunk, at + 127 * kChunk);
    for (; at < last; at += kChunk) {
      const __m256i low = Stops32(bytes + at, stop);
      const __m256i high = Stops32(bytes + at + 32, stop);
      const __m256i lowReturns = _mm256_cmpeq_epi8(Load32(bytes + at), ret);
      const __m256i highReturns =
          _mm256_cmpeq_epi8(Load32(bytes + at + 32), ret);
      const __m256i stops = _mm256_or_si256(low, high);
      if (_mm256_testz_si256(stops, stops) == 0) {
        const std::uint64_t stopBits = Bits64(low, high);
        const auto offset =
            static_cast<std::size_t>(std::countr_zero(stopBits));
        returnsBefore = Bits64(lowReturns, highReturns) &
                        ((std::uint64_t{1} << offset) - 1);
        stopped = true;
        break;
      }
      // Each lane's byte is 0 or all ones, and taking it away adds one.
      returns =
          _mm256_sub_epi8(_mm256_sub_epi8(returns, lowReturns), highReturns);
    }
    counted += SumOf(returns);
  }
  counted += std::popcount(returnsBefore);
  // The line that holds the byte that stopped the pass (or the byte at
  // `at`) began after the last CR before
  // it (and the LF after that), or at `from`.
  std::size_t start = from;
  if (returnsBefore != 0) {
    start =
        at + 63 - static_cast<std::size_t>(std::countl_zero(returnsBefore)) + 1;
  } else {
    for (std::size_t back = at; back > from;) {
      const std::size_t low = back - from >= 32 ? back - 32 : from;
      const std::size_t width = back - low;
      auto marks = static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(bytes + low), ret)));
      if (width < 32) {
        marks &= (std::uint32_t{1} << width) - 1;
      }
      if (marks != 0) {
        start =
            low + 31 - static_cast<std::size_t>(std::countl_zero(marks)) + 1;
        break;
      }
      back = low;
    }
  }
  if (start != from && bytes[start] == kLineFeed) {
    ++start;
  }
  *lines = counted;
  return start;
}

#endif

}  // namespace

namespace line_scan_detail {

#if defined(__x86_64__)
[[gnu::target("avx2")]] ChunkBits WideKindsCandidates(const char* chunk,
                                                      bool* nonAscii) {
  return WideKindsCandidatesInLine(chunk, nonAscii, MakeWideKindsMarks());
}
#else
ChunkBits WideKindsCandidates(const char* chunk, bool* nonAscii) {
  return KindsCandidates<ByteSearch::kVector>(chunk, nonAscii);
}
#endif

bool WideKinds() { return WideKindsChosen().load(std::memory_order_relaxed); }

void UseWideKinds(bool use) {
  WideKindsChosen().store(use && ProcessorReadsWide(),
                          std::memory_order_relaxed);
}

}  // namespace line_scan_detail

template <ByteSearch kSearch, Kinds kKinds>
LineCount BasicLineCursor<kSearch, kKinds>::CountLineEnds(
    LineScanState* state) {
  using line_scan_detail::ChunkBits;
  LineCount count;
  // Whole chunks are counted without handing over their lines: while every
  // byte that matters is a CR that ends a line or the LF right after it, no
  // line holds an LF of its own, so each CR ends a line. Anything else (an LF
  // of a line, a NUL, a byte 26, a CR at a chunk's end) goes to the scan a
  // line at a time, from the start of that chunk.
  if (!lineFeedEnds && !state->afterLineFeed && position % kChunk == 0) {
    bool took = state->tookByte;
    bool mayFollow = state->lineFeedMayFollow;
    const std::size_t wholeChunksEnd = size & ~(kChunk - 1);
    std::size_t at = position;
    for (; at < wholeChunksEnd; at += kChunk) {
      const char* const chunk = data + at;
      ChunkBits found = line_scan_detail::Candidates<kSearch>(chunk);
      if (mayFollow && chunk[0] == kLineFeed) {
        // The LF of the line end before the chunk.
        found &= found - 1;
      }
      // The chunk's line ends, and where the last of them ends, to know
      // whether bytes of a line follow it; nothing is counted unless the
      // whole chunk is plain.
      std::int64_t lineEnds = 0;
      std::size_t lastEnd = 0;
      bool plain = true;
      while (found != 0) {
        const auto offset = static_cast<std::size_t>(std::countr_zero(found));
        found &= found - 1;
        const char byte = chunk[offset];
        if (byte == kCarriageReturn && offset + 1 < kChunk) {
          ++lineEnds;
          lastEnd = offset + 1;
          if (chunk[offset + 1] == kLineFeed) {
            // The LF is the next candidate.
            found &= found - 1;
            lastEnd = offset + 2;
          }
        } else if (line_scan_detail::IsSpecial(byte)) {
          plain = false;
          break;
        }
      }
      if (!plain) {
        break;
      }
      count.lineEnds += lineEnds;
      // Bytes after the last line end (or a chunk without one, which is
      // all bytes of a line) leave a line begun.
      took = lastEnd < kChunk;
      mayFollow = false;
    }
    if (at != position) {
      state->tookByte = took;
      state->lineFeedMayFollow = mayFollow;
      position = at;
      candidates = at < size ? Load(at, at) : 0;
    }
  }
  // The rest, a scan at a time.
  while (position < size) {
    const LineScan scan = Next(state);
    if (scan.stop == LineScanStop::kLineEnd) {
      ++count.lineEnds;
    } else if (scan.stop == LineScanStop::kEndOfData) {
      count.endOfData = true;
      break;
    }
  }
  return count;
}

template <ByteSearch kSearch, Kinds kKinds>
LinesPassed BasicLineCursor<kSearch, kKinds>::PassUpTo(
    const LineScanState& state, std::string_view mark, Lanes lanes) {
  if (state.tookByte || state.afterLineFeed || state.lineFeedMayFollow ||
      lineFeedEnds || mark.empty()) {
    return {};
  }
#if defined(TAGSTAMP_WIDE_PASS) && defined(TAGSTAMP_WIDE_KINDS)
  if constexpr (kSearch == ByteSearch::kVector) {
    if (lanes == Lanes::kWidest && byte_search::HasWideLanes()) {
      return PassUpToWide(mark);
    }
  }
#endif
  return PassUpToIn<false>(mark);
}

#if defined(TAGSTAMP_WIDE_PASS) && defined(TAGSTAMP_WIDE_KINDS)
template <ByteSearch kSearch, Kinds kKinds>
LinesPassed BasicLineCursor<kSearch, kKinds>::PassUpToWide(
    std::string_view mark) {
  return PassUpToIn<true>(mark);
}
#endif

template <ByteSearch kSearch, Kinds kKinds>
template <bool kWide>
LinesPassed BasicLineCursor<kSearch, kKinds>::PassUpToIn(
    std::string_view mark) {
  LinesPassed passed;
  // The loop works on copies of the cursor's members, which the compiler
  // can keep in registers.
  using line_scan_detail::ChunkBits;
  const char* const bytes = data;
  const std::size_t end = size;
  const char first = mark.front();
  std::size_t chunk = base;
  ChunkBits bits = candidates;
  std::size_t lineStart = position;
  // A chunk's candidates, and those from `from` on of the chunk at `at`
  // (inside the span), as Load finds them.
  const auto chunkCandidates = [](const char* at) -> ChunkBits {
#if defined(TAGSTAMP_WIDE_PASS)
    if constexpr (kWide) {
      return WideCandidates(at);
    }
#endif
    return line_scan_detail::Candidates<kSearch>(at);
  };
  const auto candidatesAt = [&](std::size_t at, std::size_t from) {
    base = at;
    ChunkBits found = chunkCandidates(bytes + at);
    if (end - at < kChunk) {
      found &= (ChunkBits{1} << (end - at)) - 1;
    }
    return from > at ? found & (~ChunkBits{0} << (from - at)) : found;
  };
  // Lines are passed 64 bytes at a time where the processor can, up to the
  // bytes that hold a line that begins with the mark's first byte or one
  // that is not plain; the rest a line at a time.
  const auto passWide = [&] {
#if defined(TAGSTAMP_WIDE_PASS)
    if constexpr (kWide) {
      std::int64_t lines = 0;
      const std::size_t start =
          PassPlainLinesWide(bytes, end, lineStart, first, &lines);
      if (start != lineStart) {
        passed.lines += lines;
        lineStart = start;
        chunk = start & ~(kChunk - 1);
        bits = candidatesAt(chunk, start);
      }
    }
#endif
  };
  passWide();
  for (;;) {
    if (bits == 0) {
      chunk += kChunk;
      if (chunk >= end) {
        break;
      }
      bits = chunkCandidates(bytes + chunk);
      if (end - chunk < kChunk) {
        bits &= (ChunkBits{1} << (end - chunk)) - 1;
      }
      if (lineStart > chunk) {
        // The LF of a line end in the chunk before.
        bits &= ~ChunkBits{0} << (lineStart - chunk);
      }
      continue;
    }
    const std::size_t stop =
        chunk + static_cast<std::size_t>(std::countr_zero(bits));
    const char byte = bytes[stop];
    if (byte != kCarriageReturn) [[unlikely]] {
      // A NUL, a byte 26 or an LF of the line goes to Next; any other byte
      // below 32 is text.
      if (line_scan_detail::IsSpecial(byte)) {
        break;
      }
      bits &= bits - 1;
      continue;
    }
    // An LF may follow in the next span.
    if (stop + 1 >= end) {
      break;
    }
    const std::size_t next = stop + 1 + (bytes[stop + 1] == kLineFeed ? 1 : 0);
    // The line [lineStart, stop) is whole.
    if (passed.marked) {
      if (stop != lineStart) {
        ++passed.lines;
        passed.after = true;
        passed.begin = lineStart;
        passed.end = stop;
        lineStart = next;
        const std::size_t shift = next - chunk;
        bits = shift >= kChunk ? 0 : bits & (~ChunkBits{0} << shift);
        break;
      }
    } else if (bytes[lineStart] == first) [[unlikely]] {
      if (stop - lineStart >= mark.size() &&
          std::memcmp(bytes + lineStart, mark.data(), mark.size()) == 0) {
        passed.marked = true;
      } else {
        // A line that begins as the mark does but is none.
        ++passed.lines;
        lineStart = next;
        const std::size_t shift = next - chunk;
        bits = shift >= kChunk ? 0 : bits & (~ChunkBits{0} << shift);
        passWide();
        continue;
      }
    }
    ++passed.lines;
    lineStart = next;
    const std::size_t shift = next - chunk;
    bits = shift >= kChunk ? 0 : bits & (~ChunkBits{0} << shift);
  }
  // Next goes on from the start of the first line not passed. The chunk's
  // candidates hold for it when it begins in the chunk they were found in:
  // those before it are passed, and the one that stopped the pass is kept.
  position = lineStart;
  if (lineStart >= end) {
    base = end;
    candidates = 0;
  } else if (lineStart >= chunk && lineStart < chunk + kChunk) {
    base = chunk;
    candidates = bits;
  } else {
    candidates = candidatesAt(lineStart & ~(kChunk - 1), lineStart);
  }
  return passed;
}

template LinesPassed
BasicLineCursor<ByteSearch::kScalar, Kinds::kLineFeedsCounted>::PassUpTo(
    const LineScanState& state, std::string_view mark, Lanes lanes);
template LinesPassed
BasicLineCursor<ByteSearch::kVector, Kinds::kLineFeedsCounted>::PassUpTo(
    const LineScanState& state, std::string_view mark, Lanes lanes);

template LineCount BasicLineCursor<ByteSearch::kScalar>::CountLineEnds(
    LineScanState* state);
template LineCount BasicLineCursor<ByteSearch::kVector>::CountLineEnds(
    LineScanState* state);

}  // namespace tagstamp
