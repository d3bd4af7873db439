// The record lines of a source, read once by the converter's own rules: its
// line rules and its MessageSplitter's sorting of lines into records, bodies
// and separators. Only the record lines are handed over; body and separator
// lines are sorted and passed over without being held or looked into, so a
// reader that needs the records alone costs little more than finding the
// line ends. What it notes on the way: where a line keeps an LF inside it
// (the file mixes line ends), a line that memory ran out for, and whether
// the last message ended with its separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "convert/convert_messages.h"
#include "stream/block_reader.h"
#include "textfile/line_assembly.h"
#include "textfile/line_scan.h"

namespace tagstamp {

struct SourceLine {
  // As read, NULs dropped: valid until the next call.
  std::string_view text;
  // 1-based; every line counts, empty ones too.
  std::int64_t number = 0;
  // The LFs kept inside it, which end no line to tagstamp.
  std::int64_t lineFeeds = 0;
};

enum class RecordStep : std::uint8_t {
  // The next record line.
  kRecord,
  // A line, of any role, that keeps LFs inside it; a record line that does
  // comes as kRecord too, at the next call.
  kLineFeeds,
  // A line that memory ran out for: its number alone. It is passed over as
  // the converter passes it over, given to no message, so the next line that
  // is not empty takes its place.
  kLostLine,
  // A read was refused: ReadError() is its errno, and the source ends.
  kReadFailed,
  kEnd,
};

class RecordReader {
 public:
  // Reads `fd`, which it does not close, `blockSize` bytes at a time, body
  // lines in the lanes `lanes` lets it.
  RecordReader(int fd, std::size_t blockSize, LineEnds ends,
               Lanes lanes = Lanes::kWidest);

  RecordStep Next(SourceLine* line);

  int ReadError() const { return readError; }
  // The line of the last record so far (0 before the first), and whether
  // its message has had its separator.
  std::int64_t LastRecordLine() const { return lastRecord; }
  bool LastMessageSeparated() const { return separated; }
  // The lines read so far.
  std::int64_t Lines() const { return lines.Count(); }
  LineEndNotes LineEndsSeen() const { return notes; }

 private:
  int Refill();

  int fd;
  std::size_t blockSize;
  std::unique_ptr<char[]> block;
  LineAssembler<LineFeedCountingCursor> lines;
  Lanes lanes;
  MessageSplitter splitter;
  // The LFs that the cursor had counted when the last line was handed over,
  // and those of the line begun in blocks read before this one.
  std::int64_t feedsCounted = 0;
  std::int64_t feedsCarried = 0;
  // A record line that keeps LFs, said as such, comes as a record next.
  bool recordWaits = false;
  SourceLine waiting;
  // A record has come and its separator not yet: the lines are its body.
  bool inBody = false;
  std::int64_t lastRecord = 0;
  bool separated = false;
  LineEndNotes notes;
  int readError = 0;
  bool ended = false;
};

}  // namespace tagstamp
