// Lines put together from the scans of a buffer that is refilled, the one
// piece that every reader of lines uses: a line that lies whole in the buffer
// is handed over as a view of it; one that runs across a refill, or loses a
// NUL, is gathered. When memory runs out for a gathered line, the rest of it
// is still passed over, so that only that line is lost.
#pragma once

#include <cstdint>
#include <string_view>

#include "textfile/gathered_bytes.h"
#include "textfile/line_scan.h"

namespace tagstamp {

enum class Assembly : std::uint8_t {
  // The next line lies whole in the buffer: *text views it, and stays valid
  // until the buffer is refilled.
  kLine,
  // The next line was gathered: *text views the gathered bytes, valid until
  // the next call; empty when memory ran out for it (LastLost).
  kGatheredLine,
  // The buffer is used up: refill it (and give the cursor the new bytes),
  // then call again; a line begun waits in the gathered bytes.
  kBufferUsed,
  // The data has ended at a byte 26, after the line before it, if any;
  // nothing more is read.
  kEndOfData,
};

template <typename Cursor>
class LineAssembler {
 public:
  // Takes scans from `cursor`, whose span starts at `buffer`, until one of
  // the outcomes above. Inline, as every line read passes here.
  [[gnu::always_inline]] Assembly Next(Cursor& cursor, const char* buffer,
                                       LineScanState* state,
                                       std::string_view* text) {
    if (ended) {
      return Assembly::kEndOfData;
    }
    for (;;) {
      if (cursor.AtEnd()) {
        return Assembly::kBufferUsed;
      }
      const auto scan = cursor.Next(state);
      const std::string_view piece(buffer + scan.begin, scan.end - scan.begin);
      if constexpr (kTellsKinds) {
        kinds |= scan.kinds;
      }
      switch (scan.stop) {
        case LineScanStop::kLineEnd:
          return Deliver(piece, text);
        case LineScanStop::kEndOfData:
          // The line before the byte 26 comes now, and the end next time.
          ended = true;
          if (!state->tookByte) {
            return Assembly::kEndOfData;
          }
          state->tookByte = false;
          return Deliver(piece, text);
        case LineScanStop::kNul:
          Gather(piece);
          break;
        case LineScanStop::kMore:
          if (!piece.empty() || state->tookByte) {
            Gather(piece);
          }
          return Assembly::kBufferUsed;
      }
    }
  }

  // At the end of the data, when no byte is left to read: the last line, when
  // one was begun (a line that ends without a line end is a line still), as
  // kGatheredLine; otherwise kEndOfData.
  Assembly Finish(LineScanState* state, std::string_view* text) {
    ended = true;
    if (!state->tookByte) {
      return Assembly::kEndOfData;
    }
    state->tookByte = false;
    Gather({});
    return Deliver({}, text);
  }

  // Forgets a line begun, whose bytes could not be read.
  void Drop(LineScanState* state) {
    gathering = false;
    kinds = 0;
    state->tookByte = false;
    state->afterLineFeed = false;
  }

  // The data has ended at a byte 26: nothing after it is a line.
  bool Ended() const { return ended; }

  // Ready for the lines of another file; the storage is kept.
  void Reset() {
    gathering = false;
    ended = false;
    kinds = 0;
  }

  // Hands the bytes of the line given last, when it was gathered, to *into,
  // which must be empty, so that a caller may keep the line without a copy:
  // a view of it stays valid.
  void TakeGathered(GatheredBytes* into) { gathered.Swap(*into); }

  // Of the line given last: memory ran out for it, and the kinds of byte it
  // holds (from a classifying cursor).
  bool LastLost() const { return lastLost; }
  ByteKinds LastKinds() const { return lastKinds; }

 private:
  static constexpr bool kTellsKinds =
      requires(Cursor cursor, LineScanState state) {
    cursor.Next(&state).kinds;
  };

  Assembly Deliver(std::string_view piece, std::string_view* text) {
    if constexpr (kTellsKinds) {
      lastKinds = kinds;
      kinds = 0;
    }
    if (!gathering) [[likely]] {
      *text = piece;
      return Assembly::kLine;
    }
    gathering = false;
    gathered.Append(piece);
    lastLost = gathered.Lost();
    *text = lastLost ? std::string_view() : gathered.View();
    return Assembly::kGatheredLine;
  }

  // Out of line: most lines never need it.
  [[gnu::noinline]] void Gather(std::string_view piece) {
    if (!gathering) {
      gathered.Clear();
      gathering = true;
    }
    gathered.Append(piece);
  }

  GatheredBytes gathered;
  // A line is begun in the gathered bytes.
  bool gathering = false;
  // The data has ended at a byte 26.
  bool ended = false;
  bool lastLost = false;
  // The kinds of byte of the line so far, and of the line given last.
  ByteKinds kinds = 0;
  ByteKinds lastKinds = 0;
};

}  // namespace tagstamp
