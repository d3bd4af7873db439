// A file's lines read once, from its start to its end, a block at a time, by
// the program's line rules, each with its number and the kinds of byte it
// holds. For the companions, which read each source once, so that a pipe or
// a FIFO will do. The block size is a parameter: 64 KiB in the programs,
// small in tests, so that every line can be made to cross a block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "textfile/gathered_bytes.h"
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

struct BlockLine {
  std::string_view text;
  // 1-based; every line counts, empty ones too.
  std::int64_t number = 0;
  ByteKinds kinds = 0;
  // `text` views the block: valid until the next Refill, or for as long as
  // the block is kept (KeepBlock). Otherwise it views the bytes of a line
  // gathered across blocks, valid until the next Next unless taken
  // (TakeGathered).
  bool inBlock = false;
  // Memory ran out for the line: `text` is empty, and the line was passed
  // over to its end all the same.
  bool lost = false;
};

enum class BlockStep : std::uint8_t {
  kLine,
  // The block is used up: Refill, then call Next again.
  kBlockUsed,
  // The data has ended: at the end of the file, or at a byte 26.
  kEnd,
};

class BlockLineReader {
 public:
  // Reads `fd`, which it does not close.
  BlockLineReader(int fd, std::size_t blockSize, LineEnds ends);

  // Inline, as every line read passes here.
  [[gnu::always_inline]] BlockStep Next(BlockLine* line) {
    if (TakePlain(line)) [[likely]] {
      return BlockStep::kLine;
    }
    std::string_view text;
    const Assembly got = endOfFile
                             ? lines.Finish(&state, &text)
                             : lines.Next(cursor, current.get(), &state, &text);
    if (got == Assembly::kBufferUsed) {
      return BlockStep::kBlockUsed;
    }
    if (got == Assembly::kEndOfData) {
      return BlockStep::kEnd;
    }
    line->text = text;
    line->number = ++lineNumber;
    line->kinds = lines.LastKinds();
    line->inBlock = got == Assembly::kLine;
    line->lost = got == Assembly::kGatheredLine && lines.LastLost();
    if ((line->kinds & kHoldsLineFeed) != 0) [[unlikely]] {
      NoteLineFeeds(*line);
    }
    return BlockStep::kLine;
  }
  // The next line when it comes from the batch of plain lines taken ahead
  // from the block (which lie whole in it and end in CR LF, as most do), in
  // one pass: false when the next line is of another kind, or the block is
  // used up, and Next has to be asked.
  [[gnu::always_inline]] bool TakePlain(BlockLine* line) {
    if (plainNext == plainCount) [[unlikely]] {
      plainNext = 0;
      plainCount =
          endOfFile || lines.Ended()
              ? 0
              : cursor.TakePlainLines(state, plain.data(), plain.size());
      if (plainCount == 0) {
        return false;
      }
    }
    const PlainLine& taken = plain[plainNext++];
    line->text =
        std::string_view(current.get() + taken.begin, taken.end - taken.begin);
    line->number = ++lineNumber;
    line->kinds = taken.kinds;
    line->inBlock = true;
    line->lost = false;
    return true;
  }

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
  void ReleaseBlocks();
  bool KeptBlocksLost() const { return keptLost; }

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
  void NoteLineFeeds(const BlockLine& line);

  int fd;
  std::size_t blockSize;
  LineEnds ends;
  bool regularFile;
  Block current;
  // Blocks kept for views of them, and blocks that may be read into again.
  std::vector<Block> kept;
  std::vector<Block> spare;
  bool keepCurrent = false;
  bool keptLost = false;
  bool endOfFile = false;
  LineEndNotes notes;
  std::function<void(std::string_view)> tap;
  KindsLineCursor cursor;
  LineScanState state;
  LineAssembler<KindsLineCursor> lines;
  std::int64_t lineNumber = 0;
  // Plain lines taken ahead from the block, and the next to hand over.
  std::array<PlainLine, 128> plain;
  std::size_t plainCount = 0;
  std::size_t plainNext = 0;
};

}  // namespace tagstamp
