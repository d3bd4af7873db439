// The messages of a source read once, by the converter's own rules: its line
// rules, and its MessageSplitter's sorting of lines into records, bodies and
// separators. A message is handed over as views of the blocks it was read
// into (a message that crosses a block keeps the blocks it lies in, so its
// bytes are held once and never copied) and of the lines gathered across
// blocks. It knows nothing of what is made of the messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "convert/convert_messages.h"
#include "stream/block_reader.h"
#include "textfile/gathered_bytes.h"

namespace tagstamp {

struct MessageLine {
  // For a record the line as read; for a body or separator line what the
  // converter writes of it, without its trailing blanks.
  std::string_view text;
  std::int64_t number = 0;
  ByteKinds kinds = 0;
};

struct Message {
  MessageLine record;
  std::span<const MessageLine> body;
  // A message ended by its separator has one; the last of a source may not.
  bool hasSeparator = false;
  MessageLine separator;
  // The kinds of byte in all its lines.
  ByteKinds kinds = 0;
  // The bytes of all its lines' texts together (record, body and
  // separator), which bound the room a row of them takes.
  std::size_t textBytes = 0;
  // The offset in its source of its record line's first byte.
  std::int64_t offset = 0;
};

enum class MessageStep : std::uint8_t {
  // The next message, valid until the next call.
  kMessage,
  // A line too large for the memory there is: passed over, as the
  // converter passes it over, and the message around it goes on without it
  // (the line after a lost record line is the record). LostAt() is its
  // number.
  kLineLost,
  // A message too large for the memory there is: passed over to its end.
  // Its lines each fit, but not all of them together; a line lost while the
  // message holds more than the block it is read from is taken for this.
  // TooLargeAt() is its record's line.
  kTooLarge,
  // The next read would wait for data that is not there yet: write out what
  // is complete, then call again. Said once for each such wait, and never
  // for a regular file.
  kWaiting,
  // A read was refused: ReadError() is its errno, and the source ends.
  kReadFailed,
  kEnd,
};

class MessageReader {
 public:
  // Reads `fd`, which it does not close, `blockSize` bytes at a time.
  MessageReader(int fd, std::size_t blockSize, LineEnds ends);

  MessageStep Next(const Message** message);

  // Before the first Next: reads only the exact part of `length` bytes of
  // the regular file from byte `offset` on, which comes after `linesBefore`
  // lines, at its own offsets (the descriptor's is left as it is).
  void ReadRange(std::int64_t offset, std::int64_t length,
                 std::int64_t linesBefore) {
    lines.ReadRange(offset, length, linesBefore);
  }

  // With ReadRange: where the file ended before the range did, or -1.
  std::int64_t RangeCutAt() const { return lines.RangeCutAt(); }
  std::int64_t LostAt() const { return lostAt; }
  std::int64_t TooLargeAt() const { return tooLargeAt; }
  int ReadError() const { return readError; }
  LineEndNotes LineEndsSeen() const { return lines.Notes(); }
  // Hands every byte read to `take`, in the order read.
  void TapReads(std::function<void(std::string_view)> take) {
    lines.TapReads(std::move(take));
  }

 private:
  // Takes the line into the message being put together, the bytes of a
  // gathered one from `gathered` (the reader's, or those carried); false
  // when the message can no longer be held.
  bool Hold(const Line& line, std::string_view text, GatheredBytes* gathered) {
    if (line.inBuffer && held.size() < held.capacity()) [[likely]] {
      held.push_back(MessageLine{text, line.number, line.kinds});
      heldKinds |= line.kinds;
      heldBytes += text.size();
      viewsBlock = true;
      return true;
    }
    return HoldFurther(line, text, gathered);
  }
  // Holds the plain body lines that come next, straight from the batch
  // taken ahead, for as long as they are plainly body lines and there is
  // room; any other line is left for the general path.
  [[gnu::always_inline]] void HoldBodyLines();
  // The rest of Hold: room for more lines, or a gathered line.
  bool HoldFurther(const Line& line, std::string_view text,
                   GatheredBytes* gathered);
  // Takes a line in its role; true, with the step to say in *step (and the
  // message in *out), when a message is done.
  [[gnu::always_inline]] bool Take(const Line& line, LineRole role,
                                   std::string_view text, const Message** out,
                                   MessageStep* step);
  // Starts a message at its record line, whose first byte is at `offset`.
  void Start(const Line& line, std::int64_t offset, GatheredBytes* gathered);
  // The message put together, as views.
  const Message* Finish(bool separated);
  // Passes over the rest of a message that is too large, and gives back
  // what it held.
  void Drop();

  BlockLineReader lines;
  MessageSplitter splitter;
  // The message being put together: its lines (the record first), as views
  // of the blocks kept for it or of the bytes of its gathered lines, which
  // it owns; and whether one is begun.
  std::vector<MessageLine> held;
  std::vector<GatheredBytes> owned;
  ByteKinds heldKinds = 0;
  std::size_t heldBytes = 0;
  // A line held views the block being read, which is then kept at the next
  // refill; a block that only a gathered line passed through is not, so
  // that a long line is held once, in its gathered bytes.
  bool viewsBlock = false;
  bool begun = false;
  // The message could not be held: its lines are passed over to its end.
  bool tooLarge = false;
  std::int64_t tooLargeAt = 0;
  // The line said lost last.
  std::int64_t lostAt = 0;
  // A record line that came while the message before it was handed over
  // (a gathered one's bytes in `carried`, as the reader's are reused).
  bool recordWaits = false;
  Line waitingRecord;
  std::int64_t waitingOffset = 0;
  GatheredBytes carried;
  // A wait has been said for the block to come.
  bool waitSaid = false;
  bool ended = false;
  int readError = 0;
  Message message;
};

}  // namespace tagstamp
