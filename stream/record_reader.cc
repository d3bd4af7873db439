/*
 * Finds the records by a loop that goes on, at each call of Next, from where the last call
 * stopped. Within a body it first has the line assembler pass plain lines in bulk, then sends
 * whatever stopped that through the splitter, a line at a time. When the assembler runs out of
 * bytes, Refill reads another block and the loop tries again.
 */
#include "stream/record_reader.h"

#include <cstring>
#include <new>

#include "textfile/os_file.h"

namespace tagstamp {

RecordReader::RecordReader(int descriptor, std::size_t size, LineEnds lineEnds,
                           Lanes widest)
    : fd(descriptor),
      blockSize(size),
      block(new char[size + kScanSlack]),
      lines(lineEnds),
      lanes(widest) {}

// The LF count must be settled before lines.Refill brings in the new block, for which counting
// starts at 0 again. When a line with two LFs is cut between them, the first moves to feedsCarried
// and the next block counts the second: 1 + 1 - 0 = 2.
int RecordReader::Refill() {
  // The LFs of a line that goes on into the next block stay with it.
  feedsCarried += lines.ScanCursor().KeptLineFeeds() - feedsCounted;
  feedsCounted = 0;
  const OsResult got = Os().Read(fd, block.get(), blockSize);
  if (got.error != 0) {
    lines.Drop();
    return got.error;
  }
  const auto size = static_cast<std::size_t>(got.value);
  notes.sawCarriageReturn =
      notes.sawCarriageReturn ||
      std::memchr(block.get(), kCarriageReturn, size) != nullptr;
  lines.Refill(std::string_view(block.get(), size));
  return 0;
}

RecordStep RecordReader::Next(SourceLine* line) {
  // This record was told as kLineFeeds by the call before. Its text is a view, still good because
  // nothing has been read in between.
  if (recordWaits) {
    recordWaits = false;
    *line = waiting;
    return RecordStep::kRecord;
  }
  while (!ended) {
    // The body's lines, the separator and the record after it, when they
    // are plain, are passed in bulk: the record comes from there.
    if (inBody) [[likely]] {
      std::string_view after;
      const LinesPassed passed = lines.PassUpTo(kSeparatorLine, &after, lanes);
      if (passed.marked) {
        separated = true;
        inBody = false;
        // The splitter never saw the lines passed in bulk, so it is told what they came to and
        // stays in step.
        splitter.Sorted(LineRole::kSeparator);
      }
      if (passed.after) {
        inBody = true;
        separated = false;
        lastRecord = lines.Count();
        splitter.Sorted(LineRole::kRecord);
        *line = SourceLine{after, lastRecord, 0};
        return RecordStep::kRecord;
      }
    }
    Line read;
    const Assembly got = lines.Next(&read);
    if (got == Assembly::kRefill) {
      if (const int error = Refill(); error != 0) {
        readError = error;
        ended = true;
        return RecordStep::kReadFailed;
      }
      continue;
    }
    if (got == Assembly::kEnd) {
      ended = true;
      break;
    }
    const std::int64_t lineNumber = read.number;
    const std::string_view text = read.text;
    const std::int64_t counted = lines.ScanCursor().KeptLineFeeds();
    // The cursor's count runs on from line to line, so what was handed out before is taken off: 5
    // now and 3 before leave 2.
    const std::int64_t feeds = feedsCarried + counted - feedsCounted;
    feedsCounted = counted;
    feedsCarried = 0;
    std::string_view written;
    switch (splitter.Next(read, &written)) {
      case LineRole::kLost:
        line->text = {};
        line->number = lineNumber;
        line->lineFeeds = feeds;
        return RecordStep::kLostLine;
      case LineRole::kDropped:
        continue;
      case LineRole::kBody:
        if (feeds == 0) [[likely]] {
          continue;
        }
        break;
      case LineRole::kSeparator:
        separated = true;
        inBody = false;
        if (feeds == 0) {
          continue;
        }
        break;
      case LineRole::kRecord:
        inBody = true;
        lastRecord = lineNumber;
        separated = false;
        *line = SourceLine{text, lineNumber, feeds};
        if (feeds == 0) [[likely]] {
          return RecordStep::kRecord;
        }
        waiting = *line;
        recordWaits = true;
        break;
    }
    // A line that keeps LFs inside it.
    if (notes.firstLineFeedLine == 0) {
      notes.firstLineFeedLine = lineNumber;
    }
    notes.lineFeeds += feeds;
    *line = SourceLine{text, lineNumber, feeds};
    return RecordStep::kLineFeeds;
  }
  return RecordStep::kEnd;
}

}  // namespace tagstamp
