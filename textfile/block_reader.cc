/*
 * Turns blocks read from a descriptor into numbered lines. The caller alternates: Next until it
 * answers kBlockUsed, then Refill, then Next again; a line that crosses blocks is gathered in the
 * assembler meanwhile.
 */
#include "textfile/block_reader.h"

#include <cstring>

#include "textfile/os_file.h"

namespace tagstamp {

BlockLineReader::BlockLineReader(int descriptor, std::size_t size,
                                 LineEnds lineEnds)
    : fd(descriptor),
      blockSize(size),
      ends(lineEnds),
      regularFile(false),
      block(size + kScanSlack) {
  FileIdentity identity;
  regularFile = Os().Identify(fd, &identity).error == 0 && identity.isRegular;
}

BlockStep BlockLineReader::Next(BlockLine* line) {
  std::string_view text;
  // After the end of the file no block will follow, so Finish settles what is left of a last line
  // without a line end.
  const Assembly got = endOfFile
                           ? lines.Finish(&state, &text)
                           : lines.Next(cursor, block.data(), &state, &text);
  switch (got) {
    case Assembly::kLine:
    case Assembly::kGatheredLine:
      line->text = text;
      line->number = ++lineNumber;
      line->classes = lines.LastClasses();
      line->inBlock = got == Assembly::kLine;
      line->lost = got == Assembly::kGatheredLine && lines.LastLost();
      return BlockStep::kLine;
    case Assembly::kBufferUsed:
      return BlockStep::kBlockUsed;
    case Assembly::kEndOfData:
      break;
  }
  return BlockStep::kEnd;
}

int BlockLineReader::Refill() {
  const OsResult got = Os().Read(fd, block.data(), blockSize);
  if (got.error != 0) {
    // The part gathered of a line begun is dropped, so it cannot be joined to later bytes.
    lines.Drop(&state);
    return got.error;
  }
  const auto size = static_cast<std::size_t>(got.value);
  // A read of 0 bytes is the end of the file, which switches Next to Finish.
  endOfFile = size == 0;
  sawReturn =
      sawReturn || std::memchr(block.data(), kCarriageReturn, size) != nullptr;
  cursor = ClassifyingLineCursor(std::string_view(block.data(), size), ends);
  return 0;
}

bool BlockLineReader::RefillWouldWait() const {
  if (regularFile) {
    return false;
  }
  const OsResult ready = Os().ReadWouldWait(fd);
  // If the question itself fails, the answer is no, and Refill is left to report the error.
  return ready.error == 0 && ready.value == 1;
}

}  // namespace tagstamp
