#include "stream/message_reader.h"

#include <algorithm>
#include <new>

namespace tagstamp {

MessageReader::MessageReader(int fd, std::size_t blockSize, LineEnds ends)
    : lines(fd, blockSize, ends) {}

inline bool MessageReader::Take(const Line& line, LineRole role,
                                std::string_view text, const Message** out,
                                MessageStep* step) {
  switch (role) {
    case LineRole::kDropped:
      return false;
    case LineRole::kLost:
      if (tooLarge) {
        // Part of a message passed over, which is said at its end.
        return false;
      }
      if (begun && (!owned.empty() || lines.KeepsBlocks())) {
        // The memory went to the lines the message holds: the message is
        // too large, rather than the line alone.
        Drop();
        return false;
      }
      // Said, and passed over: the message goes on without it.
      lostAt = line.number;
      *step = MessageStep::kLineLost;
      return true;
    case LineRole::kRecord:
      if (!begun) {
        Start(line, lines.StartOf(line), nullptr);
        return false;
      }
      // The message before ends here, and this record begins the next one
      // at the next call, before any refill. A gathered line's bytes are the
      // reader's to reuse, so they are carried.
      waitingRecord = line;
      waitingOffset = lines.StartOf(line);
      if (!line.inBuffer) {
        lines.TakeGathered(&carried);
      }
      recordWaits = true;
      break;
    case LineRole::kBody:
      if (!tooLarge && !Hold(line, text, nullptr)) {
        Drop();
      }
      return false;
    case LineRole::kSeparator:
      if (!tooLarge && !Hold(line, text, nullptr)) {
        Drop();
      }
      break;
  }
  begun = false;
  if (tooLarge) {
    *step = MessageStep::kTooLarge;
    return true;
  }
  *out = Finish(role == LineRole::kSeparator);
  *step = MessageStep::kMessage;
  return true;
}

inline void MessageReader::HoldBodyLines() {
  const std::span<const PlainLine> ahead = lines.PlainAhead();
  const char* const bytes = lines.Bytes();
  std::int64_t number = lines.Count();
  std::size_t taken = 0;
  bool holds = false;
  for (; taken < ahead.size(); ++taken) {
    const PlainLine& plain = ahead[taken];
    const std::string_view read(bytes + plain.begin, plain.end - plain.begin);
    // A line that may be the separator, and a message that needs more
    // room, are for the general path.
    if ((!read.empty() && read.front() == kSeparatorLine.front()) ||
        held.size() == held.capacity()) [[unlikely]] {
      break;
    }
    ++number;
    if (read.empty()) {
      // Dropped, as the splitter drops it.
      continue;
    }
    std::string_view text;
    splitter.AfterRecord(read, &text);
    held.push_back(MessageLine{text, number, plain.kinds});
    heldKinds |= plain.kinds;
    heldBytes += text.size();
    holds = true;
  }
  lines.Handed(taken);
  viewsBlock = viewsBlock || holds;
}

MessageStep MessageReader::Next(const Message** out) {
  if (recordWaits) {
    recordWaits = false;
    Start(waitingRecord, waitingOffset, &carried);
  }
  MessageStep step = MessageStep::kEnd;
  for (;;) {
    Line line;
    std::string_view text;
    // Most lines come from the batch of plain ones, most of them body lines,
    // which are taken in a tight loop of their own; the others one by one.
    for (;;) {
      if (begun && !tooLarge && splitter.InBody()) {
        HoldBodyLines();
      }
      if (!lines.TakePlain(&line)) {
        break;
      }
      const LineRole role = splitter.Next(line, &text);
      if (role == LineRole::kBody) [[likely]] {
        if (!tooLarge && !Hold(line, text, nullptr)) {
          Drop();
        }
        continue;
      }
      if (Take(line, role, text, out, &step)) {
        return step;
      }
    }
    if (ended) {
      if (!begun) {
        return MessageStep::kEnd;
      }
      begun = false;
      if (tooLarge) {
        return MessageStep::kTooLarge;
      }
      *out = Finish(false);
      return MessageStep::kMessage;
    }
    const Assembly read = lines.Next(&line);
    if (read == Assembly::kRefill) {
      if (!waitSaid && lines.RefillWouldWait()) {
        waitSaid = true;
        return MessageStep::kWaiting;
      }
      waitSaid = false;
      if (begun && !tooLarge && viewsBlock) {
        lines.KeepBlock();
      }
      viewsBlock = false;
      const int error = lines.Refill();
      if (lines.KeptBlocksLost() && begun && !tooLarge) {
        Drop();
      }
      if (error != 0) {
        readError = error;
        ended = true;
        begun = false;
        return MessageStep::kReadFailed;
      }
      continue;
    }
    if (read == Assembly::kEnd) {
      ended = true;
      continue;
    }
    const LineRole role = splitter.Next(line, &text);
    if (Take(line, role, text, out, &step)) {
      return step;
    }
  }
}

void MessageReader::Start(const Line& line, std::int64_t offset,
                          GatheredBytes* gathered) {
  // What the message before was read into is let go.
  lines.ReleaseBlocks();
  message.offset = offset;
  held.clear();
  owned.clear();
  heldKinds = 0;
  heldBytes = 0;
  begun = true;
  tooLarge = false;
  tooLargeAt = line.number;
  if (!Hold(line, line.text, gathered)) {
    Drop();
  }
}

bool MessageReader::HoldFurther(const Line& line, std::string_view text,
                                GatheredBytes* gathered) {
  try {
    held.push_back(MessageLine{text, line.number, line.kinds});
    heldKinds |= line.kinds;
    heldBytes += text.size();
    viewsBlock = viewsBlock || line.inBuffer;
    if (!line.inBuffer) {
      // The bytes move, and so stay where the view points.
      owned.emplace_back();
      if (gathered != nullptr) {
        owned.back().Swap(*gathered);
      } else {
        lines.TakeGathered(&owned.back());
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void MessageReader::Drop() {
  tooLarge = true;
  std::vector<MessageLine>().swap(held);
  std::vector<GatheredBytes>().swap(owned);
  lines.ReleaseBlocks();
}

const Message* MessageReader::Finish(bool separated) {
  const std::span<const MessageLine> all(held);
  message.record = all.front();
  message.hasSeparator = separated;
  message.body = all.subspan(1, all.size() - (separated ? 2 : 1));
  message.separator = separated ? all.back() : MessageLine{};
  message.kinds = heldKinds;
  message.textBytes = heldBytes;
  return &message;
}

}  // namespace tagstamp
