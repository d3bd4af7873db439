// A file's lines read once, from its start to its end, a block at a time, by
// the program's line rules, each with its number and the kinds of byte it
// holds. For the companions, which read each source once, so that a pipe or
// a FIFO will do. The block size is a parameter: 64 KiB in the programs,
// small in tests, so that every line can be made to cross a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "textfile/gathered_bytes.h"
#include "textfile/line.h"
#include "textfile/line_assembly.h"
#include "textfile/line_scan.h"

namespace tagstamp {

inline constexpr std::size_t kReadBlockSize = std::size_t{64} * 1024;

// What a file said of its line ends, as far as it was read.
struct LineEndNotes {
  // The first line that holds an LF inside it, and how many such LFs there
  // are; 0 when none.
  std::int64_t firstLineFeedLine = 0;
  std::int64_t lineFeeds = 0;
  // A CR was among the bytes: with LFs inside lines, the file mixes line
  // ends; without, its lines end in LF alone.
  bool sawCarriageReturn = false;
};

class BlockLineReader {
 public:
  // Reads `fd`, which it does not close.
  BlockLineReader(int fd, std::size_t blockSize, LineEnds ends);

  // The next line (kLine), or kRefill when the block is used up (Refill,
  // then ask again), or kEnd when the data has ended. A line in the block
  // (inBuffer) is valid until the next Refill, or for as long as the block
  // is kept (KeepBlock); a gathered one until the next Next, unless taken
  // (TakeGathered). Inline, as every line read passes here.
  [[gnu::always_inline]] Assembly Next(Line* line) {
    const Assembly got = lines.Next(line);
    if (got == Assembly::kLine && (line->kinds & kHoldsLineFeed) != 0)
        [[unlikely]] {
      NoteLineFeeds(*line);
    }
    return got;
  }
  // The next line when it is one of the plain lines taken ahead from the
  // block (which lie whole in it and end in CR LF, as most do): false when
  // Next has to be asked.
  [[gnu::always_inline]] bool TakePlain(Line* line) {
    return lines.TakePlain(line);
  }

  // The plain lines taken ahead, for a reader that hands them over itself
  // (LineAssembler::PlainAhead): lines that lie whole in the block, their
  // bytes at Bytes(), the first being line Count() + 1; Handed says how
  // many it took.
  [[gnu::always_inline]] std::span<const PlainLine> PlainAhead() {
    return lines.PlainAhead();
  }
  void Handed(std::size_t taken) { lines.Handed(taken); }
  const char* Bytes() const { return lines.Bytes(); }
  std::int64_t Count() const { return lines.Count(); }

  // Before the first Refill: reads only the `length` bytes of the regular
  // file from byte `offset` on, an exact part of it, whose lines come after
  // `linesBefore` lines. It reads at its own offsets, never moving the
  // descriptor's, so that the parts of one file may read through one
  // descriptor at once.
  void ReadRange(std::int64_t offset, std::int64_t length,
                 std::int64_t linesBefore);
  // With ReadRange: where the file ended before the range did (it was cut
  // shorter while read), or -1 while it has not.
  std::int64_t RangeCutAt() const { return cutAt; }
  // The offset in the file of the first byte of the line given last, until
  // the next Refill.
  std::int64_t StartOf(const Line& line) const { return lines.StartOf(line); }

  // Reads the next block: 0, or the errno of a refused read.
  int Refill();
  // Whether Refill would wait for data that is not there yet; never for a
  // regular file, which is not asked.
  bool RefillWouldWait() const;

  // Keeps the block's bytes where they are when the next Refill comes, so
  // that views of them stay valid: the next block is read into other
  // storage. Until ReleaseBlocks, every block kept stays. When memory runs
  // out for the other storage, the blocks kept are let go (KeptBlocksLost
  // says so until ReleaseBlocks).
  void KeepBlock() { keepCurrent = true; }
  // In line, as every message lets go of the blocks of the one before,
  // which most often kept none.
  void ReleaseBlocks() {
    keptLost = false;
    keepCurrent = false;
    if (!kept.empty()) {
      ReleaseKept();
    }
  }
  bool KeptBlocksLost() const { return keptLost; }
  // Some block is kept.
  bool KeepsBlocks() const { return !kept.empty(); }

  // Hands the bytes of the gathered line given last to *into (empty).
  void TakeGathered(GatheredBytes* into) { lines.TakeGathered(into); }

  LineEndNotes Notes() const { return notes; }

  // Hands every byte read to `take`, in the order read, block by block.
  void TapReads(std::function<void(std::string_view)> take) {
    tap = std::move(take);
  }

 private:
  using Block = std::unique_ptr<char[]>;
  // A block of blockSize bytes and the line scan's slack, or null when
  // memory has run out.
  Block NewBlock() const;
  void NoteLineFeeds(const Line& line);
  // The rest of ReleaseBlocks: the blocks kept become spares, up to a few.
  void ReleaseKept();

  int fd;
  std::size_t blockSize;
  bool regularFile;
  Block current;
  // Blocks kept for views of them, and blocks that may be read into again.
  std::vector<Block> kept;
  std::vector<Block> spare;
  bool keepCurrent = false;
  bool keptLost = false;
  LineEndNotes notes;
  // A byte 26 has been read: the bytes after it are no data.
  bool dataEnded = false;
  // With ReadRange, the bytes of the range not yet read; -1 without.
  std::int64_t unread = -1;
  // With ReadRange, where the range ends (the next read is at rangeEnd -
  // unread), and where the file was found to end before it, or -1.
  std::int64_t rangeEnd = -1;
  std::int64_t cutAt = -1;
  std::function<void(std::string_view)> tap;
  LineAssembler<KindsLineCursor> lines;
};

}  // namespace tagstamp
