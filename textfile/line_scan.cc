#include "textfile/line_scan.h"

namespace tagstamp {
namespace {

using line_scan_detail::kBlock;

}  // namespace

template <BlockSearch kSearch, Classify kClassify>
LineCount BasicLineCursor<kSearch, kClassify>::CountLineEnds(
    LineScanState* state) {
  using line_scan_detail::BlockBits;
  LineCount count;
  // Whole blocks are counted without handing over their lines: while every
  // byte that matters is a CR that ends a line or the LF right after it, no
  // line holds an LF of its own, so each CR ends a line. Anything else (an LF
  // of a line, a NUL, a byte 26, a CR at a block's end) goes to the scan a
  // line at a time, from the start of that block.
  if (!lineFeedEnds && !state->afterLineFeed && position % kBlock == 0) {
    bool took = state->tookByte;
    bool mayFollow = state->lineFeedMayFollow;
    const std::size_t wholeBlocksEnd = size & ~(kBlock - 1);
    std::size_t at = position;
    for (; at < wholeBlocksEnd; at += kBlock) {
      const char* const block = data + at;
      BlockBits found = line_scan_detail::Candidates<kSearch>(block);
      if (mayFollow && block[0] == kLineFeed) {
        // The LF of the line end before the block.
        found &= found - 1;
      }
      // The block's line ends, and where the last of them ends, to know
      // whether bytes of a line follow it; nothing is counted unless the
      // whole block is plain.
      std::int64_t lineEnds = 0;
      std::size_t lastEnd = 0;
      bool plain = true;
      while (found != 0) {
        const auto offset = static_cast<std::size_t>(std::countr_zero(found));
        found &= found - 1;
        const char byte = block[offset];
        if (byte == kCarriageReturn && offset + 1 < kBlock) {
          ++lineEnds;
          lastEnd = offset + 1;
          if (block[offset + 1] == kLineFeed) {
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
      // Bytes after the last line end (or a block without one, which is
      // all bytes of a line) leave a line begun.
      took = lastEnd < kBlock;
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

template LineCount BasicLineCursor<BlockSearch::kScalar>::CountLineEnds(
    LineScanState* state);
template LineCount BasicLineCursor<BlockSearch::kVector>::CountLineEnds(
    LineScanState* state);

}  // namespace tagstamp
