// Lines put together from a buffer that is refilled, the one piece that
// every reader of lines uses: it numbers the lines, hands over a line that
// lies whole in the buffer as a view of it, gathers one that runs across a
// refill or loses a NUL, and holds the one rule for the end of the data and
// its last line. When memory runs out for a gathered line, the rest of it is
// still passed over, so that only that line is lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "textfile/gathered_bytes.h"
#include "textfile/line.h"
#include "textfile/line_scan.h"

namespace tagstamp {

enum class Assembly : std::uint8_t {
  // *line is the next line.
  kLine,
  // The bytes given are used up: Refill, then ask again. A line begun waits
  // in the gathered bytes.
  kRefill,
  // The data has ended, at the end of the input or at a byte 26, and its
  // last line has been given: nothing more comes.
  kEnd,
};

template <typename Cursor>
class LineAssembler {
  static constexpr bool kTellsKinds =
      requires(Cursor cursor, LineScanState state) {
    cursor.Next(&state).kinds;
  };

 public:
  // `ends`: which bytes end a line. Until the first Refill there are no
  // bytes: the first Next asks for them.
  constexpr explicit LineAssembler(LineEnds lineEnds = LineEnds::kAtReturn)
      : ends(lineEnds) {}

  // The next bytes of the input, once those before are used up (kRefill).
  // They must stay where they are until the next Refill, followed by
  // kScanSlack bytes that may be read. No bytes at all: the input has ended.
  void Refill(std::string_view bytes) {
    bufferBase += static_cast<std::int64_t>(bufferSize);
    bufferSize = bytes.size();
    buffer = bytes.data();
    cursor = Cursor(bytes, ends);
    inputEnded = inputEnded || bytes.empty();
    if constexpr (kTellsKinds) {
      plain.count = plain.next = 0;
    }
  }

  // The next line, or what has to happen first. Inline, as every line read
  // passes here.
  [[gnu::always_inline]] Assembly Next(Line* line) {
    if constexpr (kTellsKinds) {
      if (TakePlain(line)) [[likely]] {
        return Assembly::kLine;
      }
    }
    if (ended) {
      return Assembly::kEnd;
    }
    for (;;) {
      if (cursor.AtEnd()) {
        if (!inputEnded) {
          return Assembly::kRefill;
        }
        // A line begun that no line end closed is a line still.
        if (!EndData()) {
          return Assembly::kEnd;
        }
        return Deliver({}, line);
      }
      const auto scan = cursor.Next(&state);
      const std::string_view piece(buffer + scan.begin, scan.end - scan.begin);
      if constexpr (kTellsKinds) {
        kinds |= scan.kinds;
      }
      switch (scan.stop) {
        case LineScanStop::kLineEnd:
          return Deliver(piece, line);
        case LineScanStop::kEndOfData:
          // The line before the byte 26 comes now, and the end next time.
          if (!EndData()) {
            return Assembly::kEnd;
          }
          return Deliver(piece, line);
        case LineScanStop::kNul:
          Gather(piece);
          break;
        case LineScanStop::kMore:
          if (!piece.empty() || state.tookByte) {
            Gather(piece);
          }
          // Bytes that are given are never the end of the input.
          return Assembly::kRefill;
      }
    }
  }

  // The next line when it is one of the batch of plain lines taken ahead
  // from the bytes given (lines that lie whole in them and end in CR LF, as
  // most do), in one tight pass: false when the next line is of another
  // kind or the bytes are used up, and Next has to be asked.
  [[gnu::always_inline]] bool TakePlain(Line* line) requires kTellsKinds {
    if (PlainAhead().empty()) {
      return false;
    }
    const PlainLine& taken = plain.lines[plain.next++];
    line->text =
        std::string_view(buffer + taken.begin, taken.end - taken.begin);
    line->number = ++count;
    line->kinds = taken.kinds;
    line->inBuffer = true;
    line->lost = false;
    return true;
  }

  // The plain lines taken ahead and not yet handed over (a batch taken
  // first when none is left), for a reader that hands them over itself:
  // their bytes are at Bytes(), the first is line Count() + 1, and Handed
  // says how many it took. Empty when Next has to be asked.
  [[gnu::always_inline]] std::span<const PlainLine> PlainAhead() requires
      kTellsKinds {
    if (plain.next == plain.count) [[unlikely]] {
      plain.next = 0;
      plain.count = ended ? 0
                          : cursor.TakePlainLines(state, plain.lines.data(),
                                                  plain.lines.size());
    }
    return {plain.lines.data() + plain.next, plain.count - plain.next};
  }
  void Handed(std::size_t taken) requires kTellsKinds {
    plain.next += taken;
    count += static_cast<std::int64_t>(taken);
  }
  // The bytes given last.
  const char* Bytes() const { return buffer; }

  // Passes over the lines of the bytes given without handing them over,
  // counting them (Count): kRefill when the bytes are used up, kEnd once the
  // data has ended, its last line counted. A line begun by Next is
  // forgotten, and counts as a line.
  Assembly Skip() {
    gathering = false;
    if (ended) {
      return Assembly::kEnd;
    }
    if (!cursor.AtEnd()) {
      const LineCount counted = cursor.CountLineEnds(&state);
      count += counted.lineEnds;
      if (!counted.endOfData) {
        return Assembly::kRefill;
      }
    } else if (!inputEnded) {
      return Assembly::kRefill;
    }
    if (EndData()) {
      ++count;
    }
    return Assembly::kEnd;
  }

  // Passes over the whole lines that the cursor's PassUpTo passes, counting
  // them, for a reader that wants only some lines: *after is the line after
  // the one that begins with `mark`, when it was passed too (valid until
  // the next call); none once the data has ended.
  LinesPassed PassUpTo(std::string_view mark, std::string_view* after,
                       Lanes lanes = Lanes::kWidest) {
    if (ended) {
      return {};
    }
    const LinesPassed passed = cursor.PassUpTo(state, mark, lanes);
    count += passed.lines;
    if (passed.after) {
      *after =
          std::string_view(buffer + passed.begin, passed.end - passed.begin);
    }
    return passed;
  }

  // The lines given or passed over so far.
  std::int64_t Count() const { return count; }

  // Before the first Refill: the input begins at byte `offset` of a file,
  // after `linesBefore` lines, which the lines' numbers and offsets count.
  void StartAt(std::int64_t offset, std::int64_t linesBefore) {
    bufferBase = offset;
    bufferSize = 0;
    count = linesBefore;
  }
  // The offset of the first byte of the line given last (a NUL there too),
  // until the next Refill.
  std::int64_t StartOf(const Line& line) const {
    return line.inBuffer ? bufferBase + (line.text.data() - buffer)
                         : gatheredFrom;
  }

  // The cursor over the bytes given last, for what it counts as it scans.
  const Cursor& ScanCursor() const { return cursor; }

  // Forgets a line begun, whose next bytes could not be read.
  void Drop() {
    gathering = false;
    kinds = 0;
    state.tookByte = false;
    state.afterLineFeed = false;
  }

  // Ready for the lines of another input; the storage is kept.
  void Reset() {
    buffer = nullptr;
    bufferSize = 0;
    bufferBase = 0;
    cursor = Cursor();
    state = LineScanState{};
    count = 0;
    gathering = false;
    ended = false;
    inputEnded = false;
    kinds = 0;
    if constexpr (kTellsKinds) {
      plain.count = plain.next = 0;
    }
  }

  // Hands the bytes of the line given last, when it was gathered, to *into,
  // which must be empty, so that a caller may keep the line without a copy:
  // a view of it stays valid.
  void TakeGathered(GatheredBytes* into) { gathered.Swap(*into); }

 private:
  // The data ends here: true when a line was begun, which is then the last
  // line. The one rule for the end, whether it comes at the end of the
  // input or at a byte 26, and whether the lines are read or counted.
  bool EndData() {
    ended = true;
    if (!state.tookByte) {
      return false;
    }
    state.tookByte = false;
    return true;
  }

  Assembly Deliver(std::string_view piece, Line* line) {
    line->number = ++count;
    if constexpr (kTellsKinds) {
      line->kinds = kinds;
      kinds = 0;
    }
    if (!gathering) [[likely]] {
      line->text = piece;
      line->inBuffer = true;
      line->lost = false;
      return Assembly::kLine;
    }
    line->text = EndGathering(piece);
    line->lost = gathered.Lost();
    line->inBuffer = false;
    return Assembly::kLine;
  }

  // The gathered line with its last piece: its bytes, or none when memory
  // ran out for them.
  [[gnu::noinline]] std::string_view EndGathering(std::string_view piece) {
    gathering = false;
    gathered.Append(piece);
    return gathered.Lost() ? std::string_view() : gathered.View();
  }

  // Out of line: most lines never need it.
  [[gnu::noinline]] void Gather(std::string_view piece) {
    if (!gathering) {
      gathered.Clear();
      gathering = true;
      gatheredFrom = bufferBase + (piece.data() - buffer);
    }
    gathered.Append(piece);
  }

  // Plain lines taken ahead (a cursor that tells kinds only), and the next
  // to hand over.
  struct PlainBatch {
    std::array<PlainLine, 128> lines;
    std::size_t count = 0;
    std::size_t next = 0;
  };
  struct NoBatch {};

  LineEnds ends;
  // The bytes given last, which the cursor scans, and the offset in the
  // input of their first.
  const char* buffer = nullptr;
  std::size_t bufferSize = 0;
  std::int64_t bufferBase = 0;
  // The offset of the first byte of the line being gathered.
  std::int64_t gatheredFrom = 0;
  Cursor cursor;
  LineScanState state;
  std::int64_t count = 0;
  GatheredBytes gathered;
  // A line is begun in the gathered bytes.
  bool gathering = false;
  // The data has ended; the input has (no bytes came at a refill).
  bool ended = false;
  bool inputEnded = false;
  // The kinds of byte of the line so far.
  ByteKinds kinds = 0;
  [[no_unique_address]] std::conditional_t<kTellsKinds, PlainBatch, NoBatch>
      plain;
};

}  // namespace tagstamp
