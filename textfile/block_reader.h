// A file's lines read once, from its start to its end, a block at a time, by
// the program's line rules, each with its number and the kinds of byte it
// holds. For the companions, which read each source once, so that a pipe or
// a FIFO will do. The block size is a parameter: 64 KiB in the programs,
// small in tests, so that every line can be made to cross a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "textfile/gathered_bytes.h"
#include "textfile/line_assembly.h"
#include "textfile/line_scan.h"

namespace tagstamp {

inline constexpr std::size_t kReadBlockSize = std::size_t{64} * 1024;

struct BlockLine {
  std::string_view text;
  // 1-based; every line counts, empty ones too.
  std::int64_t number = 0;
  LineClasses classes = 0;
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

  BlockStep Next(BlockLine* line);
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

  // A CR was among the bytes read so far: a file that holds an LF inside a
  // line and no CR at all has its lines ended in LF alone.
  bool SawCarriageReturn() const { return sawReturn; }

 private:
  using Block = std::unique_ptr<char[]>;
  // A block of blockSize bytes and the line scan's slack, or null when
  // memory has run out.
  Block NewBlock() const;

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
  bool sawReturn = false;
  ClassifyingLineCursor cursor;
  LineScanState state;
  LineAssembler<ClassifyingLineCursor> lines;
  std::int64_t lineNumber = 0;
};

}  // namespace tagstamp
