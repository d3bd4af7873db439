// The line rules over a span of bytes, apart from any file: what a line is,
// where it ends, and where the data ends. The channels feed their buffers to
// it one refill at a time; tests and the fuzzer feed it bytes in pieces of
// any size. It touches no file, no channel and nothing global.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "textfile/byte_search.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAGSTAMP_WIDE_KINDS 1
#endif

namespace tagstamp {

inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;
inline constexpr char kEndOfDataMarker = 26;

// The scan reads whole 64-byte chunks, so up to this many bytes after a span
// must be readable; it looks at them and ignores what it finds.
inline constexpr std::size_t kScanSlack = 64;

// What the rules need to carry from one span to the next.
struct LineScanState {
  // The line so far has taken a byte (a dropped NUL too): when the data ends
  // now, there is a line to deliver.
  bool tookByte = false;
  // The byte taken just before is an LF of this line, so a CR stays in it.
  bool afterLineFeed = false;
  // The last line ended at a CR whose next byte has not been seen, so an LF
  // that comes next belongs to that line end.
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

// One scan: the line's bytes are [begin, end) of the span, and the next scan
// starts at `next`.
struct LineScan {
  LineScanStop stop = LineScanStop::kMore;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

// The kinds of byte that a line holds, as the kinds-telling cursor finds them
// in the same look at each chunk that finds the line's end; a writer that
// sees none of the kinds that matter to it copies the line as it is.
using ByteKinds = std::uint8_t;
inline constexpr ByteKinds kHoldsControl = 1;  // a byte below 32
inline constexpr ByteKinds kHoldsQuoteOrBackslash = 2;
inline constexpr ByteKinds kHoldsComma = 4;
inline constexpr ByteKinds kHoldsNonAscii = 8;   // a byte from 128 on
inline constexpr ByteKinds kHoldsLineFeed = 16;  // an LF inside the line

// A scan, and the kinds of byte in its bytes.
struct KindsLineScan : LineScan {
  ByteKinds kinds = 0;
};

// A line that lies whole in a span and ends in CR LF, as TakePlainLines
// finds it: its bytes are [begin, end) of the span.
struct PlainLine {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  ByteKinds kinds = 0;
};

// What PassUpTo passed: how many lines; whether one of them began with the
// mark; and whether the line after it was passed too, [begin, end) of the
// span (its line end not among them).
struct LinesPassed {
  std::int64_t lines = 0;
  bool marked = false;
  bool after = false;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// What counting the rest of a span found.
struct LineCount {
  std::int64_t lineEnds = 0;
  bool endOfData = false;
};

// Which bytes end a line. The programs' rule: a CR (with an LF right after
// it), but not an LF alone. Files that have been through Unix tools end
// their lines in LF alone; the exporter can be told to end lines there too.
enum class LineEnds : std::uint8_t { kAtReturn, kAlsoLineFeed };

// How the bytes the rules care about are found in each 64-byte chunk: a
// vector of sixteen at a time, or a byte at a time. The scan is built for
// each; the programs use the first, and tests require the two to agree.
using ByteSearch = byte_search::Search;
using byte_search::Lanes;

// Whether a cursor also tells, with each scan, the kinds of byte it holds
// (kTold), or only counts the LFs it keeps inside lines (kLineFeedsCounted),
// for a reader that looks at few lines but must say where a file mixes line
// ends. The converter's cursor does neither, so that it does no work for
// them.
enum class Kinds : std::uint8_t { kUntold, kTold, kLineFeedsCounted };

namespace line_scan_detail {

inline constexpr std::size_t kChunk = 64;
using ChunkBits = std::uint64_t;

// The bytes that the rules must look at one by one; every other byte is
// taken as part of a run.
inline constexpr std::array<bool, 256> kSpecialBytes = [] {
  std::array<bool, 256> special{};
  special[0] = true;
  special[static_cast<unsigned char>(kLineFeed)] = true;
  special[static_cast<unsigned char>(kCarriageReturn)] = true;
  special[static_cast<unsigned char>(kEndOfDataMarker)] = true;
  return special;
}();

inline bool IsSpecial(char byte) {
  return kSpecialBytes[static_cast<unsigned char>(byte)];
}

// A set bit for each of the 64 bytes at `chunk` that may be one the rules
// care about: every special byte, and for the vector search other bytes
// below 32 too (text seldom has one but at its line ends), which the scan
// then looks up.
template <ByteSearch kSearch>
ChunkBits Candidates(const char* chunk) {
  if constexpr (kSearch == ByteSearch::kVector) {
    const auto low = [&](std::size_t at) {
      return static_cast<ChunkBits>(byte_search::Bits(
                 byte_search::BelowSpace(byte_search::Load(chunk + at))))
             << at;
    };
    return low(0) | low(16) | low(32) | low(48);
  }
  ChunkBits found = 0;
  for (std::size_t i = 0; i < kChunk; ++i) {
    found |= static_cast<ChunkBits>(IsSpecial(chunk[i])) << i;
  }
  return found;
}

// What a kinds-telling cursor's candidate that is no special byte tells of
// its line: a byte below 32, a quote or a backslash, or a comma.
inline constexpr std::array<ByteKinds, 256> kKindOfCandidate = [] {
  std::array<ByteKinds, 256> kinds{};
  for (std::size_t byte = 0; byte < 32; ++byte) {
    kinds[byte] = kHoldsControl;
  }
  kinds['"'] = kHoldsQuoteOrBackslash;
  kinds['\\'] = kHoldsQuoteOrBackslash;
  kinds[','] = kHoldsComma;
  return kinds;
}();

inline ByteKinds KindOfCandidate(char byte) {
  return kKindOfCandidate[static_cast<unsigned char>(byte)];
}

// A kinds-telling cursor's candidates of the 64 bytes at `chunk`: every byte
// below 32, quote, backslash and comma, found in the same look that finds
// the line ends (text seldom holds the others, so they cost little more);
// and in *nonAscii whether any byte is beyond ASCII, which is common in some
// text and so is not a candidate but looked up by range (NonAsciiBits).
template <ByteSearch kSearch>
ChunkBits KindsCandidates(const char* chunk, bool* nonAscii) {
  if constexpr (kSearch == ByteSearch::kVector) {
    ChunkBits found = 0;
    byte_search::Vector high{};
    for (std::size_t at = 0; at < kChunk; at += byte_search::kVectorBytes) {
      const byte_search::Vector bytes = byte_search::Load(chunk + at);
      const byte_search::Vector marked =
          byte_search::BelowSpace(bytes) |
          std::bit_cast<byte_search::Vector>((bytes == '"') | (bytes == '\\') |
                                             (bytes == ','));
      found |= static_cast<ChunkBits>(byte_search::Bits(marked)) << at;
      high |= bytes;
    }
    *nonAscii = byte_search::Bits(high) != 0;
    return found;
  }
  ChunkBits found = 0;
  bool high = false;
  for (std::size_t i = 0; i < kChunk; ++i) {
    const auto byte = static_cast<unsigned char>(chunk[i]);
    const bool candidate =
        IsSpecial(chunk[i]) || KindOfCandidate(chunk[i]) != 0;
    found |= static_cast<ChunkBits>(candidate) << i;
    high = high || byte >= 128;
  }
  *nonAscii = high;
  return found;
}

// KindsCandidates, for a processor that reads 32 bytes at a time (AVX2):
// the same bits in fewer instructions. Out of line, built for that
// processor alone, and asked only where WideKinds says it can run.
ChunkBits WideKindsCandidates(const char* chunk, bool* nonAscii);

#if defined(TAGSTAMP_WIDE_KINDS)
// The bytes each chunk is compared with, 32 of each. Left to itself the
// compiler makes each afresh in every chunk, in three instructions, rather
// than keep it in a register: made once before a loop over chunks, and
// hidden from it as constants (the empty asm), they stay in registers.
struct WideKindsMarks {
  __m256i belowSpaceAfter;
  __m256i quote;
  __m256i backslash;
  __m256i comma;
};
[[gnu::target("avx2")]] inline WideKindsMarks MakeWideKindsMarks() {
  WideKindsMarks marks{_mm256_set1_epi8(31), _mm256_set1_epi8('"'),
                       _mm256_set1_epi8('\\'), _mm256_set1_epi8(',')};
  asm(""
      : "+x"(marks.belowSpaceAfter), "+x"(marks.quote), "+x"(marks.backslash),
        "+x"(marks.comma));
  return marks;
}

// The bytes of 32 that KindsCandidates marks: bytes below 32 (a saturating
// subtraction leaves them zero), quotes, backslashes and commas.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i WideKindsMarked(
    __m256i bytes, const WideKindsMarks& marks) {
  return _mm256_or_si256(
      _mm256_or_si256(
          _mm256_cmpeq_epi8(_mm256_subs_epu8(bytes, marks.belowSpaceAfter),
                            _mm256_setzero_si256()),
          _mm256_cmpeq_epi8(bytes, marks.quote)),
      _mm256_or_si256(_mm256_cmpeq_epi8(bytes, marks.backslash),
                      _mm256_cmpeq_epi8(bytes, marks.comma)));
}

// Its body, taken in line into code built for that processor too (the
// loop that takes plain lines), so that each chunk costs no call.
[[gnu::target("avx2")]] inline ChunkBits WideKindsCandidatesInLine(
    const char* chunk, bool* nonAscii, const WideKindsMarks& marks) {
  const __m256i low =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  const __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
  const __m256i lowMarks = WideKindsMarked(low, marks);
  const __m256i highMarks = WideKindsMarked(high, marks);
  *nonAscii = _mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0;
  return static_cast<ChunkBits>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(lowMarks))) |
         static_cast<ChunkBits>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(highMarks)))
             << 32;
}
#endif

// Whether the kinds-telling cursors that search vectors take
// WideKindsCandidates: where the processor can, unless a test says they
// shall not (it holds both searches to the same lines).
bool WideKinds();
void UseWideKinds(bool use);

// The bytes beyond ASCII of the 64 bytes at `chunk`.
template <ByteSearch kSearch>
ChunkBits NonAsciiBits(const char* chunk) {
  ChunkBits found = 0;
  if constexpr (kSearch == ByteSearch::kVector) {
    for (std::size_t at = 0; at < kChunk; at += byte_search::kVectorBytes) {
      // The top bit of each byte is the mark.
      found |= static_cast<ChunkBits>(
                   byte_search::Bits(byte_search::Load(chunk + at)))
               << at;
    }
    return found;
  }
  for (std::size_t i = 0; i < kChunk; ++i) {
    found |= static_cast<ChunkBits>(static_cast<unsigned char>(chunk[i]) >= 128)
             << i;
  }
  return found;
}

}  // namespace line_scan_detail

// The lines of one span, one scan after another. A CR ends a line, except a
// CR right after an LF of the same line, which stays in the line as the LF
// does; an LF right after a line-ending CR belongs to that line end; NUL
// bytes are dropped; the data ends at the first byte 26. The bytes the rules
// care about are searched for once in each 64-byte chunk, and the chunk's
// findings serve every line in it. The kScanSlack bytes after the span must
// be readable. A kinds-telling cursor also tells, with each scan, the kinds of
// byte in it, from the same look at each chunk.
template <ByteSearch kSearch, Kinds kKinds = Kinds::kUntold>
class BasicLineCursor {
  static constexpr bool kTellsKinds = kKinds == Kinds::kTold;
  static constexpr bool kCountsLineFeeds = kKinds == Kinds::kLineFeedsCounted;

 public:
  using Scan = std::conditional_t<kTellsKinds, KindsLineScan, LineScan>;

  BasicLineCursor() = default;
  explicit BasicLineCursor(std::string_view bytes,
                           LineEnds ends = LineEnds::kAtReturn)
      : data(bytes.data()),
        size(bytes.size()),
        lineFeedEnds(ends == LineEnds::kAlsoLineFeed) {
    candidates = size > 0 ? Load(0, 0) : 0;
  }

  // The next scan, from where the last one ended: until a line ends, a NUL
  // is dropped, the data ends, or the span does (kMore; then with nothing
  // consumed when nothing was left). Inline, as every line read passes here.
  Scan Next(LineScanState* state) {
    using line_scan_detail::IsSpecial;
    std::size_t at = position;
    if (state->lineFeedMayFollow && at < size) [[unlikely]] {
      state->lineFeedMayFollow = false;
      if (data[at] == kLineFeed) {
        Pass(at);
        ++at;
      }
    }
    Scan scan;
    scan.begin = at;
    bool took = state->tookByte;
    bool afterFeed = state->afterLineFeed;
    // The kinds of byte are known for [scan.begin, kindsKnownTo).
    [[maybe_unused]] std::size_t kindsKnownTo = at;
    for (;;) {
      while (candidates == 0) {
        if constexpr (kTellsKinds) {
          scan.kinds |=
              KindsUpTo(kindsKnownTo, base + line_scan_detail::kChunk);
        }
        base += line_scan_detail::kChunk;
        if (base >= size) {
          base = size;
          position = size;
          state->tookByte = took || at < size;
          state->afterLineFeed = afterFeed && at == size;
          scan.end = scan.next = size;
          return scan;
        }
        candidates = Load(base, at);
        // An LF of the last line end may lie at the chunk's start.
        kindsKnownTo = at > base ? at : base;
      }
      const std::size_t stop =
          base + static_cast<std::size_t>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      const char byte = data[stop];
      // The byte just before is an LF of this line only when nothing has
      // come between them.
      afterFeed = afterFeed && stop == at;
      if (byte == kCarriageReturn && !afterFeed) [[likely]] {
        // The line ends, together with an LF right after the CR.
        std::size_t next = stop + 1;
        if (next == size) {
          state->lineFeedMayFollow = true;
        } else if (data[next] == kLineFeed) {
          Pass(next);
          ++next;
        }
        position = next;
        state->tookByte = false;
        state->afterLineFeed = false;
        scan.stop = LineScanStop::kLineEnd;
        scan.end = stop;
        scan.next = next;
        if constexpr (kTellsKinds) {
          scan.kinds |= KindsUpTo(kindsKnownTo, stop);
        }
        return scan;
      }
      if (!IsSpecial(byte)) {
        if constexpr (kTellsKinds) {
          scan.kinds |= line_scan_detail::KindOfCandidate(byte);
        }
        continue;
      }
      if constexpr (kTellsKinds) {
        scan.kinds |= KindsUpTo(kindsKnownTo, stop);
        kindsKnownTo = stop;
      }
      if (byte == kEndOfDataMarker) {
        position = stop;
        state->tookByte = took || stop != at;
        state->afterLineFeed = false;
        scan.stop = LineScanStop::kEndOfData;
        scan.end = scan.next = stop;
        return scan;
      }
      if (byte == kLineFeed && lineFeedEnds) [[unlikely]] {
        position = stop + 1;
        state->tookByte = false;
        state->afterLineFeed = false;
        scan.stop = LineScanStop::kLineEnd;
        scan.end = stop;
        scan.next = stop + 1;
        return scan;
      }
      took = true;
      at = stop + 1;
      // A CR right after an LF of this line stays in the line, as the LF.
      afterFeed = byte == kLineFeed;
      if constexpr (kCountsLineFeeds) {
        keptLineFeeds += afterFeed ? 1 : 0;
      }
      if constexpr (kTellsKinds) {
        // An LF, or a CR after one, kept in the line.
        if (byte != 0) {
          scan.kinds |= kHoldsControl;
          kindsKnownTo = at;
        }
        if (afterFeed) {
          scan.kinds |= kHoldsLineFeed;
        }
      }
      if (byte == 0) {
        // Dropped, and it parts an LF from a CR after it.
        position = at;
        state->tookByte = true;
        state->afterLineFeed = false;
        scan.stop = LineScanStop::kNul;
        scan.end = stop;
        scan.next = at;
        return scan;
      }
    }
  }

  // Passes over the rest of the span, counting the lines that end in it.
  // Where a chunk holds nothing but text and CR LF pairs, its line ends are
  // counted all at once (when only a CR ends a line).
  LineCount CountLineEnds(LineScanState* state);

  // Takes, from where the last scan ended, up to `room` lines that lie whole
  // in the span and end in CR LF, and hold no NUL, no byte 26 and no LF, as
  // most lines of most files do, in one tight pass over the chunks' findings;
  // it stops at the first line that is anything else (which Next then
  // takes) and gives how many it took. Only when no line is begun: the state
  // is as the last line end left it.
  std::size_t TakePlainLines(const LineScanState& state, PlainLine* lines,
                             std::size_t room) requires kTellsKinds {
    if (state.tookByte || state.afterLineFeed || state.lineFeedMayFollow ||
        lineFeedEnds || size > UINT32_MAX) {
      return 0;
    }
#if defined(TAGSTAMP_WIDE_KINDS)
    if (kSearch == ByteSearch::kVector && wideKinds) {
      return TakePlainLinesWide(lines, room);
    }
#endif
    return TakePlainLinesIn<false>(lines, room);
  }

 private:
#if defined(TAGSTAMP_WIDE_KINDS)
  // TakePlainLines, built for a processor that reads 32 bytes at a time,
  // with each chunk's candidates found in line: all it calls is taken in
  // line, where the processor's instructions may be.
  [[gnu::target("avx2"), gnu::noinline, gnu::flatten]] std::size_t
  TakePlainLinesWide(PlainLine* lines, std::size_t room) requires kTellsKinds {
    return TakePlainLinesIn<true>(lines, room);
  }
#endif

  // The loop of TakePlainLines; kWide: the chunks' candidates found 32
  // bytes at a time, in line.
  template <bool kWide>
  std::size_t TakePlainLinesIn(PlainLine* lines,
                               std::size_t room) requires kTellsKinds {
    using line_scan_detail::IsSpecial;
    using line_scan_detail::kChunk;
    // The loop works on copies of the cursor's members, which the compiler
    // can keep in registers (the lines it stores may alias them otherwise).
    const char* const bytes = data;
    const std::size_t end = size;
    std::size_t taken = 0;
    std::size_t lineStart = position;
    std::size_t chunkBase = base;
    line_scan_detail::ChunkBits bits = candidates;
    ByteKinds lineKinds = 0;
    std::size_t kindsKnownTo = position;
#if defined(TAGSTAMP_WIDE_KINDS)
    [[maybe_unused]] const auto marks = [] {
      if constexpr (kWide) {
        return line_scan_detail::MakeWideKindsMarks();
      } else {
        return nullptr;
      }
    }();
#endif
    while (taken < room) {
      if (bits == 0) {
        lineKinds |= KindsUpTo(kindsKnownTo, chunkBase + kChunk);
        chunkBase += kChunk;
        if (chunkBase >= end) {
          // The rest is a line that goes on in the next span.
          break;
        }
#if defined(TAGSTAMP_WIDE_KINDS)
        if constexpr (kWide) {
          bits = LoadWithKinds<true>(chunkBase, chunkBase, marks);
        } else
#endif
        {
          bits = LoadWithKinds(chunkBase, chunkBase);
        }
        kindsKnownTo = chunkBase;
        if (lineStart > chunkBase) [[unlikely]] {
          // The LF of the last line end lies at the chunk's start, its
          // lowest candidate.
          bits &= bits - 1;
          kindsKnownTo = lineStart;
        }
        continue;
      }
      const std::size_t stop =
          chunkBase + static_cast<std::size_t>(std::countr_zero(bits));
      const char byte = bytes[stop];
      bits &= bits - 1;
      if (byte != kCarriageReturn) [[unlikely]] {
        if (IsSpecial(byte)) {
          break;
        }
        lineKinds |= line_scan_detail::KindOfCandidate(byte);
        continue;
      }
      if (stop + 1 >= end || bytes[stop + 1] != kLineFeed) [[unlikely]] {
        break;
      }
      lineKinds |= KindsUpTo(kindsKnownTo, stop);
      lines[taken++] = PlainLine{static_cast<std::uint32_t>(lineStart),
                                 static_cast<std::uint32_t>(stop), lineKinds};
      lineStart = stop + 2;
      lineKinds = 0;
      kindsKnownTo = lineStart;
      // The LF is no candidate any more: when it lies in this chunk it is
      // the lowest one left, right after the CR; when the CR is the chunk's
      // last byte none is left, and this changes nothing.
      bits &= bits - 1;
    }
    // Next goes on from the start of the first line not taken.
    position = lineStart;
    base = lineStart & ~(kChunk - 1);
    candidates = lineStart < size ? Load(base, lineStart) : 0;
    return taken;
  }

 public:
  // Passes over whole lines from where the last scan ended, as long as each
  // ends in the span at a CR (with an LF right after it) and holds no NUL,
  // no byte 26 and no LF of its own, as most lines of most files do, without
  // handing them over: for a reader that wants only some lines. It passes
  // lines up to one that begins with `mark`, that one, the empty lines
  // after it, and the next line, which it gives. It stops sooner at the
  // start of a line it cannot pass so (which Next then takes), or of one
  // that goes on past the span. Only when no line is begun and a CR alone
  // ends a line; otherwise it passes none. The vector search passes plain
  // lines in wider lanes where the processor has them and `lanes` lets it.
  LinesPassed PassUpTo(const LineScanState& state, std::string_view mark,
                       Lanes lanes = Lanes::kWidest);

  std::size_t Position() const { return position; }
  bool AtEnd() const { return position == size; }

  // The LFs kept inside lines so far: those that end no line.
  std::int64_t KeptLineFeeds() const requires kCountsLineFeeds {
    return keptLineFeeds;
  }

 private:
  // The loop of PassUpTo, once no line is begun; kWide: built for a
  // processor that reads 32 bytes at a time, with the plain lines passed
  // and each chunk's candidates found in line, so that a message costs no
  // call and the constants stay in registers.
  template <bool kWide>
  LinesPassed PassUpToIn(std::string_view mark);
#if defined(TAGSTAMP_WIDE_KINDS)
  [[gnu::target("avx2"), gnu::noinline, gnu::flatten]] LinesPassed PassUpToWide(
      std::string_view mark);
#endif

  // The candidates of the chunk at `chunk` (inside the span), from `from`
  // on: an LF taken with the CR that ended a line in the chunk before is
  // passed.
  line_scan_detail::ChunkBits Load(std::size_t chunk, std::size_t from) {
    using line_scan_detail::ChunkBits;
    if constexpr (kTellsKinds) {
      return LoadWithKinds(chunk, from);
    }
    base = chunk;
    ChunkBits found = line_scan_detail::Candidates<kSearch>(data + chunk);
    if (const std::size_t left = size - chunk;
        left < line_scan_detail::kChunk) {
      found &= (ChunkBits{1} << left) - 1;
    }
    return from > chunk ? found & (~ChunkBits{0} << (from - chunk)) : found;
  }

  // Load, with the kinds-telling cursor's candidates; kWide: found in line,
  // in code built for a processor that reads 32 bytes at a time, with the
  // bytes compared with made by the caller (MakeWideKindsMarks).
  template <bool kWide = false, typename... WideMarks>
  [[gnu::always_inline]] line_scan_detail::ChunkBits LoadWithKinds(
      std::size_t chunk, std::size_t from,
      const WideMarks&... marks) requires kTellsKinds {
    using line_scan_detail::ChunkBits;
    base = chunk;
    ChunkBits found = 0;
#if defined(TAGSTAMP_WIDE_KINDS)
    if constexpr (kWide) {
      found = line_scan_detail::WideKindsCandidatesInLine(
          data + chunk, &nonAsciiLook.present, marks...);
    } else
#endif
    {
      found = kSearch == ByteSearch::kVector && wideKinds
                  ? line_scan_detail::WideKindsCandidates(data + chunk,
                                                          &nonAsciiLook.present)
                  : line_scan_detail::KindsCandidates<kSearch>(
                        data + chunk, &nonAsciiLook.present);
    }
    nonAsciiLook.looked = false;
    if (const std::size_t left = size - chunk;
        left < line_scan_detail::kChunk) {
      found &= (ChunkBits{1} << left) - 1;
    }
    return from > chunk ? found & (~ChunkBits{0} << (from - chunk)) : found;
  }

  // Whether [from, to) of the chunk at `base` (both inside it or at its
  // end) holds a byte beyond ASCII: kHoldsNonAscii, or 0. The chunk's bytes
  // beyond ASCII are found only when it holds any.
  [[gnu::always_inline]] ByteKinds KindsUpTo(
      std::size_t from, std::size_t to) requires kTellsKinds {
    if (!nonAsciiLook.present) [[likely]] {
      return 0;
    }
    return NonAsciiUpTo(from, to);
  }

  [[gnu::noinline]] ByteKinds NonAsciiUpTo(
      std::size_t from, std::size_t to) requires kTellsKinds {
    using line_scan_detail::ChunkBits;
    using line_scan_detail::kChunk;
    // A range of the last chunk may run into the slack after the span.
    const std::size_t low = from - base;
    const std::size_t high = (to < size ? to : size) - base;
    if (low >= high) {
      return 0;
    }
    if (!nonAsciiLook.looked) {
      nonAsciiLook.bits = line_scan_detail::NonAsciiBits<kSearch>(data + base);
      nonAsciiLook.looked = true;
    }
    const ChunkBits range =
        (high >= kChunk ? ~ChunkBits{0} : (ChunkBits{1} << high) - 1) &
        (~ChunkBits{0} << low);
    return (nonAsciiLook.bits & range) != 0 ? kHoldsNonAscii : 0;
  }

  // The LF at `at`, which belongs to a line end, is no candidate any more:
  // it is the lowest one left when it lies in this chunk.
  void Pass(std::size_t at) {
    if (at < base + line_scan_detail::kChunk) {
      candidates &= candidates - 1;
    }
  }

  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  // The chunk at `base` and its candidates not yet passed: a set bit for
  // each byte from `position` on that may be one the rules care about.
  std::size_t base = 0;
  line_scan_detail::ChunkBits candidates = 0;
  // Telling kinds only: whether the chunk at `base` holds a byte beyond
  // ASCII, and which bytes, once they were asked for.
  struct NonAsciiLook {
    bool present = false;
    bool looked = false;
    line_scan_detail::ChunkBits bits = 0;
  };
  [[no_unique_address]] std::conditional_t<kTellsKinds, NonAsciiLook,
                                           std::false_type>
      nonAsciiLook{};
  [[no_unique_address]] std::conditional_t<kCountsLineFeeds, std::int64_t,
                                           std::false_type>
      keptLineFeeds{};
  // An LF alone ends a line too.
  bool lineFeedEnds = false;
  // The candidates of a chunk are found 32 bytes at a time.
  bool wideKinds = kTellsKinds && kSearch == ByteSearch::kVector &&
                   line_scan_detail::WideKinds();
};

inline constexpr ByteSearch kByteSearch = byte_search::kSearch;
// The converter's cursor, the companions' one that also tells the kinds of
// byte, and the checker's one that counts the LFs inside lines.
using LineCursor = BasicLineCursor<kByteSearch>;
using KindsLineCursor = BasicLineCursor<kByteSearch, Kinds::kTold>;
using LineFeedCountingCursor =
    BasicLineCursor<kByteSearch, Kinds::kLineFeedsCounted>;

}  // namespace tagstamp
