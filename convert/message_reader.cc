#include "convert/message_reader.h"

#include <algorithm>
#include <new>

namespace tagstamp {
namespace {

// What the splitter is given for a line that memory ran out for: a byte that
// is no blank and no dash, so that it is the record where one is expected and
// a body line otherwise, as a line that holds something is.
constexpr std::string_view kLostLine = "x";

}  // namespace

MessageReader::MessageReader(int fd, std::size_t blockSize, LineEnds ends)
    : lines(fd, blockSize, ends) {}

MessageStep MessageReader::Next(const Message** out) {
  if (recordWaits) {
    recordWaits = false;
    Start(waitingRecord, &carried);
  }
  for (;;) {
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
    BlockLine line;
    const BlockStep step = lines.Next(&line);
    if (step == BlockStep::kBlockUsed) {
      if (!waitSaid && lines.RefillWouldWait()) {
        waitSaid = true;
        return MessageStep::kWaiting;
      }
      waitSaid = false;
      if (begun && !tooLarge) {
        lines.KeepBlock();
      }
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
    if (step == BlockStep::kEnd) {
      ended = true;
      continue;
    }
    std::string_view text;
    const LineRole role =
        splitter.Next(line.lost ? kLostLine : line.text, &text);
    if (line.lost) {
      text = {};
    }
    switch (role) {
      case LineRole::kDropped:
        break;
      case LineRole::kRecord:
        if (!begun) {
          Start(line, nullptr);
          break;
        }
        // The message before ends here, and this record begins the next one
        // at the next call, before any refill. A gathered line's bytes are
        // the reader's to reuse, so they are carried.
        waitingRecord = line;
        if (!line.inBlock) {
          lines.TakeGathered(&carried);
        }
        recordWaits = true;
        begun = false;
        if (tooLarge) {
          return MessageStep::kTooLarge;
        }
        *out = Finish(false);
        return MessageStep::kMessage;
      case LineRole::kBody:
        if (!tooLarge && !Hold(line, text, nullptr)) {
          Drop();
        }
        break;
      case LineRole::kSeparator:
        if (!tooLarge && !Hold(line, text, nullptr)) {
          Drop();
        }
        begun = false;
        if (tooLarge) {
          return MessageStep::kTooLarge;
        }
        *out = Finish(true);
        return MessageStep::kMessage;
    }
  }
}

void MessageReader::Start(const BlockLine& line, GatheredBytes* gathered) {
  // What the message before was read into is let go.
  lines.ReleaseBlocks();
  held.clear();
  owned.clear();
  begun = true;
  tooLarge = false;
  tooLargeAt = line.number;
  if (!Hold(line, line.text, gathered)) {
    Drop();
  }
}

bool MessageReader::HoldFurther(const BlockLine& line, std::string_view text,
                                GatheredBytes* gathered) {
  if (line.lost) {
    return false;
  }
  try {
    held.push_back(MessageLine{text, line.number, line.classes});
    if (!line.inBlock) {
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
  return &message;
}

}  // namespace tagstamp
