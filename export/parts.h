// Exact parts of one regular file: where a part may begin so that every
// message lies whole in one part, and how many lines come before it, found
// by the converter's own line rules without reading the file from its start.
//
// A separator line always ends a message, so a part that begins just after
// one begins as the file does, at a record. From any byte X the rule finds
// such a point: it skips to the first CR whose byte before is no LF (such a
// CR always ends a line; with --newline=lf, any CR or LF), reads whole lines
// from there until the first one that is not empty and does not begin with
// 37 dashes (it is a record or a body line, and the line after it is then
// surely no record), and the point is just after the end of the next line
// that begins with 37 dashes, which is then surely a separator. A byte 26
// ends the data, so nothing after it is a line; a file whose lines end in LF
// alone is one line, and has no such point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textfile/line_scan.h"

namespace tagstamp {

// The bytes of a source, read at any offset.
class SourceBytes {
 public:
  virtual ~SourceBytes() = default;
  virtual std::int64_t Size() const = 0;
  // Reads up to `size` bytes at `offset`: how many were read (0 at the end),
  // or, with *error set to the errno, 0.
  virtual std::size_t ReadAt(std::int64_t offset, char* into, std::size_t size,
                             int* error) = 0;
};

// A regular file open on `fd`, which it does not close.
class FileBytes : public SourceBytes {
 public:
  FileBytes(int descriptor, std::int64_t bytes) : fd(descriptor), size(bytes) {}
  std::int64_t Size() const override { return size; }
  std::size_t ReadAt(std::int64_t offset, char* into, std::size_t wanted,
                     int* error) override;

 private:
  int fd;
  std::int64_t size;
};

// Bytes held in memory, for tests.
class MemoryBytes : public SourceBytes {
 public:
  explicit MemoryBytes(std::string_view held) : bytes(held) {}
  std::int64_t Size() const override {
    return static_cast<std::int64_t>(bytes.size());
  }
  std::size_t ReadAt(std::int64_t offset, char* into, std::size_t wanted,
                     int* error) override;

 private:
  std::string_view bytes;
};

struct SplitPoint {
  // Where a part may begin; with `ended`, where the data ends instead (the
  // file's end, or a byte 26), as no such point comes before it.
  std::int64_t offset = 0;
  bool ended = false;
  // The errno of a read that was refused; 0 when none was.
  int error = 0;
};

// The split point that the rule finds from byte `from` (at most the size).
SplitPoint FindSplitPoint(SourceBytes& bytes, std::int64_t from, LineEnds ends);

struct LinesBetween {
  // The lines that a reader of [begin, end), begun at `begin`, numbers.
  std::int64_t lines = 0;
  // A byte 26 ends the data at `endOfData`, inside the range.
  bool endOfData = false;
  std::int64_t endOfDataAt = 0;
  int error = 0;
};

// The lines of [begin, end) read as a stream of its own: a reader begun at
// a split point numbers them as the reader of the whole file does, so the
// lines before a part are those of the parts before it. Counted 32 bytes at
// a time where the processor can, unless `lanes` says 16.
LinesBetween CountLinesBetween(SourceBytes& bytes, std::int64_t begin,
                               std::int64_t end, LineEnds ends,
                               Lanes lanes = Lanes::kWidest);

// At most this many parts, so that NominalStart's sums stay in 64 bits.
inline constexpr std::int64_t kMostParts = 1000000;

// Where the rule is asked to start for part `k` (1-based) of `n` (at most
// kMostParts): the file cut in n equal pieces, part k from byte
// (k - 1) * size / n, rounded down.
std::int64_t NominalStart(std::int64_t size, std::int64_t k, std::int64_t n);

}  // namespace tagstamp
