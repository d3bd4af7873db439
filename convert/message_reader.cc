#include "convert/message_reader.h"

#include <algorithm>
#include <new>

namespace tagstamp {
namespace {

// The offset of a held line that lies in the block.
constexpr std::size_t kInBlock = SIZE_MAX;

// What the splitter is given for a line that memory ran out for: a byte that
// is no blank and no dash, so that it is the record where one is expected and
// a body line otherwise, as a line that holds something is.
constexpr std::string_view kLostLine = "x";

}  // namespace

MessageReader::MessageReader(int fd, std::size_t blockSize, LineEnds ends)
    : lines(fd, blockSize, ends) {}

LineEndNotes MessageReader::LineEndsSeen() const {
  LineEndNotes seen = notes;
  seen.sawCarriageReturn = lines.SawCarriageReturn();
  return seen;
}

MessageStep MessageReader::Next(const Message** out) {
  if (recordWaits) {
    recordWaits = false;
    Start(waitingRecord);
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
      KeepBeyondBlock();
      if (const int error = lines.Refill(); error != 0) {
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
    if ((line.classes & kHoldsLineFeed) != 0) {
      if (notes.firstLineFeedLine == 0) {
        notes.firstLineFeedLine = line.number;
      }
      notes.lineFeeds += std::count(line.text.begin(), line.text.end(), '\n');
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
          Start(line);
          break;
        }
        // The message before ends here, and this record begins the next one
        // at the next call, before any refill. A gathered line's bytes are
        // reused, so they are carried.
        waitingRecord = line;
        if (!line.inBlock && !line.lost) {
          carried.Clear();
          carried.Append(line.text);
          waitingRecord.lost = carried.Lost();
          waitingRecord.text = carried.View();
        }
        recordWaits = true;
        begun = false;
        if (tooLarge) {
          return MessageStep::kTooLarge;
        }
        *out = Finish(false);
        return MessageStep::kMessage;
      case LineRole::kBody:
        if (!tooLarge && !Hold(line, text)) {
          Drop();
        }
        break;
      case LineRole::kSeparator:
        if (!tooLarge && !Hold(line, text)) {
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

void MessageReader::Start(const BlockLine& line) {
  held.clear();
  offsets.clear();
  gathered.Clear();
  begun = true;
  tooLarge = false;
  tooLargeAt = line.number;
  if (!Hold(line, line.text)) {
    Drop();
  }
}

bool MessageReader::Hold(const BlockLine& line, std::string_view text) {
  if (line.lost) {
    return false;
  }
  try {
    held.push_back(MessageLine{text, line.number, line.classes});
    offsets.push_back(kInBlock);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!line.inBlock) {
    offsets.back() = gathered.Size();
    gathered.Append(text);
  }
  return !gathered.Lost();
}

void MessageReader::KeepBeyondBlock() {
  if (!begun || tooLarge) {
    return;
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (offsets[i] == kInBlock) {
      offsets[i] = gathered.Size();
      gathered.Append(held[i].text);
    }
  }
  if (gathered.Lost()) {
    Drop();
  }
}

void MessageReader::Drop() {
  tooLarge = true;
  // What was held is given back, for the rest of the run.
  std::vector<MessageLine>().swap(held);
  std::vector<std::size_t>().swap(offsets);
  gathered.Lose();
}

const Message* MessageReader::Finish(bool separated) {
  const std::string_view bytes = gathered.View();
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (offsets[i] != kInBlock) {
      held[i].text = bytes.substr(offsets[i], held[i].text.size());
    }
  }
  const std::span<const MessageLine> all(held);
  message.record = all.front();
  message.hasSeparator = separated;
  message.body = all.subspan(1, all.size() - (separated ? 2 : 1));
  message.separator = separated ? all.back() : MessageLine{};
  return &message;
}

}  // namespace tagstamp
