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

namespace tagstamp {

inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;
inline constexpr char kEndOfDataMarker = 26;

// The scan reads whole 64-byte blocks, so up to this many bytes after a span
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

// The kinds of byte that a line holds, as the classifying cursor finds them
// in the same look at each block that finds the line's end; a writer that
// sees none of the kinds that matter to it copies the line as it is.
using LineClasses = std::uint8_t;
inline constexpr LineClasses kHoldsControl = 1;  // a byte below 32
inline constexpr LineClasses kHoldsQuoteOrBackslash = 2;
inline constexpr LineClasses kHoldsComma = 4;
inline constexpr LineClasses kHoldsNonAscii = 8;   // a byte from 128 on
inline constexpr LineClasses kHoldsLineFeed = 16;  // an LF inside the line

// A scan, and the kinds of byte in its bytes.
struct ClassifiedLineScan : LineScan {
  LineClasses classes = 0;
};

// A line that lies whole in a span and ends in CR LF, as TakePlainLines
// finds it: its bytes are [begin, end) of the span.
struct PlainLine {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  LineClasses classes = 0;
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

// How the bytes the rules care about are found in each 64-byte block: a
// block at a time, or a byte at a time. The scan is built for each; tests
// require the two to agree, and TAGSTAMP_SCALAR_SCAN makes the programs use
// the second.
using BlockSearch = byte_search::Search;

// Whether a cursor also tells, with each scan, the kinds of byte it holds.
// The converter's cursor does not, so that it does no work for it.
enum class Classify : std::uint8_t { kNo, kYes };

namespace line_scan_detail {

inline constexpr std::size_t kBlock = 64;
using BlockBits = std::uint64_t;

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

// A set bit for each of the 64 bytes at `block` that may be one the rules
// care about: every special byte, and for the vector search other bytes
// below 32 too (text seldom has one but at its line ends), which the scan
// then looks up.
template <BlockSearch kSearch>
BlockBits Candidates(const char* block) {
  if constexpr (kSearch == BlockSearch::kVector) {
    const auto low = [&](std::size_t at) {
      return static_cast<BlockBits>(byte_search::Bits(
                 byte_search::BelowSpace(byte_search::Load(block + at))))
             << at;
    };
    return low(0) | low(16) | low(32) | low(48);
  }
  BlockBits found = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    found |= static_cast<BlockBits>(IsSpecial(block[i])) << i;
  }
  return found;
}

// What a classifying cursor's candidate that is no special byte tells of
// its line: a byte below 32, a quote or a backslash, or a comma.
inline constexpr std::array<LineClasses, 256> kKindOfCandidate = [] {
  std::array<LineClasses, 256> kinds{};
  for (std::size_t byte = 0; byte < 32; ++byte) {
    kinds[byte] = kHoldsControl;
  }
  kinds['"'] = kHoldsQuoteOrBackslash;
  kinds['\\'] = kHoldsQuoteOrBackslash;
  kinds[','] = kHoldsComma;
  return kinds;
}();

inline LineClasses KindOfCandidate(char byte) {
  return kKindOfCandidate[static_cast<unsigned char>(byte)];
}

// A classifying cursor's candidates of the 64 bytes at `block`: every byte
// below 32, quote, backslash and comma, found in the same look that finds
// the line ends (text seldom holds the others, so they cost little more);
// and in *nonAscii whether any byte is beyond ASCII, which is common in some
// text and so is not a candidate but looked up by range (NonAsciiBits).
template <BlockSearch kSearch>
BlockBits ClassifyingCandidates(const char* block, bool* nonAscii) {
  if constexpr (kSearch == BlockSearch::kVector) {
    BlockBits found = 0;
    byte_search::Block high{};
    for (std::size_t at = 0; at < kBlock; at += byte_search::kBlockBytes) {
      const byte_search::Block bytes = byte_search::Load(block + at);
      const byte_search::Block marked =
          byte_search::BelowSpace(bytes) |
          std::bit_cast<byte_search::Block>((bytes == '"') | (bytes == '\\') |
                                            (bytes == ','));
      found |= static_cast<BlockBits>(byte_search::Bits(marked)) << at;
      high |= bytes;
    }
    *nonAscii = byte_search::Bits(high) != 0;
    return found;
  }
  BlockBits found = 0;
  bool high = false;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const auto byte = static_cast<unsigned char>(block[i]);
    const bool candidate =
        IsSpecial(block[i]) || KindOfCandidate(block[i]) != 0;
    found |= static_cast<BlockBits>(candidate) << i;
    high = high || byte >= 128;
  }
  *nonAscii = high;
  return found;
}

// The bytes beyond ASCII of the 64 bytes at `block`.
template <BlockSearch kSearch>
BlockBits NonAsciiBits(const char* block) {
  BlockBits found = 0;
  if constexpr (kSearch == BlockSearch::kVector) {
    for (std::size_t at = 0; at < kBlock; at += byte_search::kBlockBytes) {
      // The top bit of each byte is the mark.
      found |= static_cast<BlockBits>(
                   byte_search::Bits(byte_search::Load(block + at)))
               << at;
    }
    return found;
  }
  for (std::size_t i = 0; i < kBlock; ++i) {
    found |= static_cast<BlockBits>(static_cast<unsigned char>(block[i]) >= 128)
             << i;
  }
  return found;
}

}  // namespace line_scan_detail

// The lines of one span, one scan after another. A CR ends a line, except a
// CR right after an LF of the same line, which stays in the line as the LF
// does; an LF right after a line-ending CR belongs to that line end; NUL
// bytes are dropped; the data ends at the first byte 26. The bytes the rules
// care about are searched for once in each 64-byte block, and the block's
// findings serve every line in it. The kScanSlack bytes after the span must
// be readable. A classifying cursor also tells, with each scan, the kinds of
// byte in it, from the same look at each block.
template <BlockSearch kSearch, Classify kClassify = Classify::kNo>
class BasicLineCursor {
  static constexpr bool kClassifies = kClassify == Classify::kYes;

 public:
  using Scan = std::conditional_t<kClassifies, ClassifiedLineScan, LineScan>;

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
    // The kinds of byte are known for [scan.begin, classedTo).
    [[maybe_unused]] std::size_t classedTo = at;
    for (;;) {
      while (candidates == 0) {
        if constexpr (kClassifies) {
          scan.classes |=
              ClassesUpTo(classedTo, base + line_scan_detail::kBlock);
        }
        base += line_scan_detail::kBlock;
        if (base >= size) {
          base = size;
          position = size;
          state->tookByte = took || at < size;
          state->afterLineFeed = afterFeed && at == size;
          scan.end = scan.next = size;
          return scan;
        }
        candidates = Load(base, at);
        // An LF of the last line end may lie at the block's start.
        classedTo = at > base ? at : base;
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
        if constexpr (kClassifies) {
          scan.classes |= ClassesUpTo(classedTo, stop);
        }
        return scan;
      }
      if (!IsSpecial(byte)) {
        if constexpr (kClassifies) {
          scan.classes |= line_scan_detail::KindOfCandidate(byte);
        }
        continue;
      }
      if constexpr (kClassifies) {
        scan.classes |= ClassesUpTo(classedTo, stop);
        classedTo = stop;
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
      if constexpr (kClassifies) {
        // An LF, or a CR after one, kept in the line.
        if (byte != 0) {
          scan.classes |= kHoldsControl;
          classedTo = at;
        }
        if (afterFeed) {
          scan.classes |= kHoldsLineFeed;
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
  // Where a block holds nothing but text and CR LF pairs, its line ends are
  // counted all at once (when only a CR ends a line).
  LineCount CountLineEnds(LineScanState* state);

  // Takes, from where the last scan ended, up to `room` lines that lie whole
  // in the span and end in CR LF, and hold no NUL, no byte 26 and no LF, as
  // most lines of most files do, in one tight pass over the blocks' findings;
  // it stops at the first line that is anything else (which Next then
  // takes) and gives how many it took. Only when no line is begun: the state
  // is as the last line end left it.
  std::size_t TakePlainLines(const LineScanState& state, PlainLine* lines,
                             std::size_t room) requires kClassifies {
    using line_scan_detail::IsSpecial;
    using line_scan_detail::kBlock;
    if (state.tookByte || state.afterLineFeed || state.lineFeedMayFollow ||
        lineFeedEnds || size > UINT32_MAX) {
      return 0;
    }
    // The loop works on copies of the cursor's members, which the compiler
    // can keep in registers.
    std::size_t taken = 0;
    std::size_t lineStart = position;
    std::size_t blockBase = base;
    line_scan_detail::BlockBits bits = candidates;
    LineClasses lineClasses = 0;
    std::size_t classedTo = position;
    while (taken < room) {
      if (bits == 0) {
        lineClasses |= ClassesUpTo(classedTo, blockBase + kBlock);
        blockBase += kBlock;
        if (blockBase >= size) {
          // The rest is a line that goes on in the next span.
          break;
        }
        bits = LoadClassifying(blockBase, lineStart);
        // An LF of the last line end may lie at the block's start.
        classedTo = lineStart > blockBase ? lineStart : blockBase;
        continue;
      }
      const std::size_t stop =
          blockBase + static_cast<std::size_t>(std::countr_zero(bits));
      const char byte = data[stop];
      bits &= bits - 1;
      if (byte != kCarriageReturn) [[unlikely]] {
        if (IsSpecial(byte)) {
          break;
        }
        lineClasses |= line_scan_detail::KindOfCandidate(byte);
        continue;
      }
      if (stop + 1 >= size || data[stop + 1] != kLineFeed) [[unlikely]] {
        break;
      }
      lineClasses |= ClassesUpTo(classedTo, stop);
      lines[taken++] = PlainLine{static_cast<std::uint32_t>(lineStart),
                                 static_cast<std::uint32_t>(stop), lineClasses};
      lineStart = stop + 2;
      lineClasses = 0;
      classedTo = lineStart;
      // The LF is the next candidate when it lies in this block.
      if (stop + 1 < blockBase + kBlock) {
        bits &= bits - 1;
      }
    }
    // Next goes on from the start of the first line not taken.
    position = lineStart;
    base = lineStart & ~(kBlock - 1);
    candidates = lineStart < size ? Load(base, lineStart) : 0;
    return taken;
  }

  std::size_t Position() const { return position; }
  bool AtEnd() const { return position == size; }

 private:
  // The candidates of the block at `block` (inside the span), from `from`
  // on: an LF taken with the CR that ended a line in the block before is
  // passed.
  line_scan_detail::BlockBits Load(std::size_t block, std::size_t from) {
    using line_scan_detail::BlockBits;
    if constexpr (kClassifies) {
      return LoadClassifying(block, from);
    }
    base = block;
    BlockBits found = line_scan_detail::Candidates<kSearch>(data + block);
    if (const std::size_t left = size - block;
        left < line_scan_detail::kBlock) {
      found &= (BlockBits{1} << left) - 1;
    }
    return from > block ? found & (~BlockBits{0} << (from - block)) : found;
  }

  // Load, with the classifying cursor's candidates.
  [[gnu::always_inline]] line_scan_detail::BlockBits LoadClassifying(
      std::size_t block, std::size_t from) requires kClassifies {
    using line_scan_detail::BlockBits;
    base = block;
    BlockBits found = line_scan_detail::ClassifyingCandidates<kSearch>(
        data + block, &classes.nonAscii);
    classes.looked = false;
    if (const std::size_t left = size - block;
        left < line_scan_detail::kBlock) {
      found &= (BlockBits{1} << left) - 1;
    }
    return from > block ? found & (~BlockBits{0} << (from - block)) : found;
  }

  // Whether [from, to) of the block at `base` (both inside it or at its
  // end) holds a byte beyond ASCII: kHoldsNonAscii, or 0. The block's bytes
  // beyond ASCII are found only when it holds any.
  [[gnu::always_inline]] LineClasses ClassesUpTo(
      std::size_t from, std::size_t to) requires kClassifies {
    if (!classes.nonAscii) [[likely]] {
      return 0;
    }
    return NonAsciiUpTo(from, to);
  }

  [[gnu::noinline]] LineClasses NonAsciiUpTo(
      std::size_t from, std::size_t to) requires kClassifies {
    using line_scan_detail::BlockBits;
    using line_scan_detail::kBlock;
    // A range of the last block may run into the slack after the span.
    const std::size_t low = from - base;
    const std::size_t high = (to < size ? to : size) - base;
    if (low >= high) {
      return 0;
    }
    if (!classes.looked) {
      classes.bits = line_scan_detail::NonAsciiBits<kSearch>(data + base);
      classes.looked = true;
    }
    const BlockBits range =
        (high >= kBlock ? ~BlockBits{0} : (BlockBits{1} << high) - 1) &
        (~BlockBits{0} << low);
    return (classes.bits & range) != 0 ? kHoldsNonAscii : 0;
  }

  // The LF at `at`, which belongs to a line end, is no candidate any more:
  // it is the lowest one left when it lies in this block.
  void Pass(std::size_t at) {
    if (at < base + line_scan_detail::kBlock) {
      candidates &= candidates - 1;
    }
  }

  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  // The block at `base` and its candidates not yet passed: a set bit for
  // each byte from `position` on that may be one the rules care about.
  std::size_t base = 0;
  line_scan_detail::BlockBits candidates = 0;
  // Classifying only: whether the block at `base` holds a byte beyond
  // ASCII, and which bytes, once they were asked for.
  struct Classes {
    bool nonAscii = false;
    bool looked = false;
    line_scan_detail::BlockBits bits = 0;
  };
  [[no_unique_address]] std::conditional_t<kClassifies, Classes,
                                           std::false_type>
      classes{};
  // An LF alone ends a line too.
  bool lineFeedEnds = false;
};

inline constexpr BlockSearch kBlockSearch = byte_search::kSearch;
// The converter's cursor, and the companions' one that also classifies.
using LineCursor = BasicLineCursor<kBlockSearch>;
using ClassifyingLineCursor = BasicLineCursor<kBlockSearch, Classify::kYes>;

}  // namespace tagstamp
