#include "textfile/line_scan.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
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

}  // namespace

namespace line_scan_detail {

#if defined(__x86_64__)
[[gnu::target("avx2")]] ChunkBits WideKindsCandidates(const char* chunk,
                                                      bool* nonAscii) {
  const __m256i low =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  const __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
  const __m256i belowSpaceAfter = _mm256_set1_epi8(31);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i comma = _mm256_set1_epi8(',');
  // As KindsCandidates marks them: bytes below 32 (a saturating
  // subtraction leaves them zero), quotes, backslashes and commas.
  const __m256i lowMarks = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_cmpeq_epi8(_mm256_subs_epu8(low, belowSpaceAfter), zero),
          _mm256_cmpeq_epi8(low, quote)),
      _mm256_or_si256(_mm256_cmpeq_epi8(low, backslash),
                      _mm256_cmpeq_epi8(low, comma)));
  const __m256i highMarks = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_cmpeq_epi8(_mm256_subs_epu8(high, belowSpaceAfter), zero),
          _mm256_cmpeq_epi8(high, quote)),
      _mm256_or_si256(_mm256_cmpeq_epi8(high, backslash),
                      _mm256_cmpeq_epi8(high, comma)));
  *nonAscii = _mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0;
  return static_cast<ChunkBits>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(lowMarks))) |
         static_cast<ChunkBits>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(highMarks)))
             << 32;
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
std::int64_t BasicLineCursor<kSearch, kKinds>::PassLines(
    const LineScanState& state, char stopByte) {
  if (state.tookByte || state.afterLineFeed || state.lineFeedMayFollow ||
      lineFeedEnds) {
    return 0;
  }
  std::int64_t passed = 0;
  std::size_t lineStart = position;
  // The byte at the span's end is in the slack, which is readable.
  if (data[lineStart] == stopByte) {
    return 0;
  }
  // The loop works on copies of the cursor's members, which the compiler
  // can keep in registers.
  using line_scan_detail::ChunkBits;
  const char* const bytes = data;
  const std::size_t end = size;
  std::size_t chunk = base;
  ChunkBits bits = candidates;
  for (;;) {
    if (bits == 0) {
      chunk += kChunk;
      if (chunk >= end) {
        break;
      }
      bits = line_scan_detail::Candidates<kSearch>(bytes + chunk);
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
    if (byte == kCarriageReturn) [[likely]] {
      std::size_t next = stop + 1;
      // An LF may follow in the next span.
      if (next == end) {
        break;
      }
      bits &= bits - 1;
      if (bytes[next] == kLineFeed) {
        if (next < chunk + kChunk) {
          bits &= bits - 1;
        }
        ++next;
      }
      ++passed;
      lineStart = next;
      if (bytes[lineStart] == stopByte) {
        break;
      }
      continue;
    }
    // A NUL, a byte 26 or an LF of the line goes to Next; any other byte
    // below 32 is text.
    if (line_scan_detail::IsSpecial(byte)) {
      break;
    }
    bits &= bits - 1;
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
    candidates = Load(lineStart & ~(kChunk - 1), lineStart);
  }
  return passed;
}

template std::int64_t
BasicLineCursor<ByteSearch::kScalar, Kinds::kLineFeedsCounted>::PassLines(
    const LineScanState& state, char stopByte);
template std::int64_t
BasicLineCursor<ByteSearch::kVector, Kinds::kLineFeedsCounted>::PassLines(
    const LineScanState& state, char stopByte);

template LineCount BasicLineCursor<ByteSearch::kScalar>::CountLineEnds(
    LineScanState* state);
template LineCount BasicLineCursor<ByteSearch::kVector>::CountLineEnds(
    LineScanState* state);

}  // namespace tagstamp
