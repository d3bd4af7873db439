#include "export/parts.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "convert/convert_messages.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

// The bytes are read this many at a time, with the line scan's slack after
// them.
constexpr std::size_t kWindow = std::size_t{64} * 1024;

// Consecutive windows of the bytes from an offset on.
class Windows {
 public:
  Windows(SourceBytes& source, std::int64_t from, std::int64_t until)
      : bytes(source),
        next(from),
        end(until),
        buffer(new char[kWindow + kScanSlack]) {
    std::memset(buffer.get(), 0, kWindow + kScanSlack);
  }

  // The next window, empty at the end; false, with *error set, when a read
  // was refused.
  bool Next(std::string_view* window, int* error) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kWindow), end - next));
    std::size_t got = 0;
    if (wanted > 0) {
      got = bytes.ReadAt(next, buffer.get(), wanted, error);
      if (*error != 0) {
        return false;
      }
    }
    start = next;
    next += static_cast<std::int64_t>(got);
    *window = std::string_view(buffer.get(), got);
    return true;
  }
  // The offset of the window's first byte.
  std::int64_t Start() const { return start; }

 private:
  SourceBytes& bytes;
  std::int64_t next;
  std::int64_t end;
  std::int64_t start = 0;
  std::unique_ptr<char[]> buffer;
};

// The first bytes of a line, as many as the separator test looks at, and
// whether it holds anything at all.
struct LineStart {
  char bytes[kSeparatorLine.size()];
  std::size_t size = 0;

  void Take(std::string_view piece) {
    const std::size_t taken = std::min(piece.size(), sizeof bytes - size);
    std::memcpy(bytes + size, piece.data(), taken);
    size += taken;
  }
  // What the converter drops: a line that holds nothing once its NULs are
  // gone.
  bool Empty() const { return size == 0; }
  bool BeginsWithSeparator() const {
    return std::string_view(bytes, size) == kSeparatorLine;
  }
};

}  // namespace

std::size_t FileBytes::ReadAt(std::int64_t offset, char* into,
                              std::size_t wanted, int* error) {
  std::size_t got = 0;
  while (got < wanted) {
    const OsResult read = Os().ReadAt(fd, into + got, wanted - got,
                                      offset + static_cast<std::int64_t>(got));
    if (read.error != 0) {
      *error = read.error;
      return 0;
    }
    if (read.value == 0) {
      break;
    }
    got += static_cast<std::size_t>(read.value);
  }
  return got;
}

std::size_t MemoryBytes::ReadAt(std::int64_t offset, char* into,
                                std::size_t wanted, int* /*error*/) {
  const auto at = static_cast<std::size_t>(offset);
  if (at >= bytes.size()) {
    return 0;
  }
  const std::size_t got = std::min(wanted, bytes.size() - at);
  std::memcpy(into, bytes.data() + at, got);
  return got;
}

SplitPoint FindSplitPoint(SourceBytes& bytes, std::int64_t from,
                          LineEnds ends) {
  const std::int64_t size = bytes.Size();
  SplitPoint point;
  point.ended = true;
  point.offset = size;
  from = std::clamp<std::int64_t>(from, 0, size);
  // The byte before `from`, which tells whether a CR there ends a line.
  char before = 0;
  if (from > 0) {
    (void)bytes.ReadAt(from - 1, &before, 1, &point.error);
    if (point.error != 0) {
      return point;
    }
  }
  Windows windows(bytes, from, size);
  std::string_view window;
  // First, a byte that surely ends a line; the lines after it are then the
  // file's own lines.
  std::int64_t lineStart = -1;
  LineScanState state;
  while (lineStart < 0) {
    if (!windows.Next(&window, &point.error)) {
      return point;
    }
    if (window.empty()) {
      return point;
    }
    for (std::size_t i = 0; i < window.size(); ++i) {
      const char byte = window[i];
      if (byte == kEndOfDataMarker) {
        point.offset = windows.Start() + static_cast<std::int64_t>(i);
        return point;
      }
      const bool endsLine =
          ends == LineEnds::kAlsoLineFeed
              ? byte == kCarriageReturn || byte == kLineFeed
              : byte == kCarriageReturn && before != kLineFeed;
      before = byte;
      if (endsLine) {
        lineStart = windows.Start() + static_cast<std::int64_t>(i) + 1;
        // An LF right after a CR belongs to its line end.
        state.lineFeedMayFollow = byte == kCarriageReturn;
        break;
      }
    }
  }
  // Then whole lines, by the line rules: the first that holds something and
  // does not begin with the separator is a record or a body line, so the
  // state is known; the next that begins with the separator then ends a
  // message, and the split point is just after its line end.
  Windows lines(bytes, lineStart, size);
  bool stateKnown = false;
  LineStart line;
  bool separatorEnded = false;
  for (;;) {
    if (!lines.Next(&window, &point.error)) {
      return point;
    }
    if (separatorEnded) {
      // The separator's CR was the last byte of the window before: an LF
      // that comes next belongs to its line end.
      point.ended = false;
      point.offset =
          lines.Start() + (!window.empty() && window[0] == kLineFeed ? 1 : 0);
      return point;
    }
    if (window.empty()) {
      // The file ends, and its last line, if any, has no line end.
      return point;
    }
    LineCursor cursor(window, ends);
    while (!cursor.AtEnd()) {
      const LineScan scan = cursor.Next(&state);
      line.Take(window.substr(scan.begin, scan.end - scan.begin));
      if (scan.stop == LineScanStop::kNul || scan.stop == LineScanStop::kMore) {
        continue;
      }
      if (scan.stop == LineScanStop::kEndOfData) {
        point.offset = lines.Start() + static_cast<std::int64_t>(scan.end);
        return point;
      }
      // A line has ended.
      if (!line.Empty()) {
        if (stateKnown && line.BeginsWithSeparator()) {
          if (state.lineFeedMayFollow) {
            separatorEnded = true;
            break;
          }
          point.ended = false;
          point.offset = lines.Start() + static_cast<std::int64_t>(scan.next);
          return point;
        }
        stateKnown = stateKnown || !line.BeginsWithSeparator();
      }
      line = LineStart();
    }
  }
}

LinesBetween CountLinesBetween(SourceBytes& bytes, std::int64_t begin,
                               std::int64_t end, LineEnds ends) {
  LinesBetween counted;
  Windows windows(bytes, begin, end);
  LineScanState state;
  std::string_view window;
  for (;;) {
    if (!windows.Next(&window, &counted.error)) {
      return counted;
    }
    if (window.empty()) {
      break;
    }
    LineCursor cursor(window, ends);
    const LineCount found = cursor.CountLineEnds(&state);
    counted.lines += found.lineEnds;
    if (found.endOfData) {
      counted.endOfData = true;
      counted.endOfDataAt =
          windows.Start() + static_cast<std::int64_t>(cursor.Position());
      break;
    }
  }
  // A last line without a line end is a line still.
  counted.lines += state.tookByte ? 1 : 0;
  return counted;
}

std::int64_t NominalStart(std::int64_t size, std::int64_t k, std::int64_t n) {
  // (k - 1) * size / n, rounded down, without the product, which may not
  // fit: size is q * n + r, and (k - 1) * r is below n * n.
  const std::int64_t q = size / n;
  const std::int64_t r = size % n;
  return (k - 1) * q + (k - 1) * r / n;
}

}  // namespace tagstamp
