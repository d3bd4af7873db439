// A record laid out as the converter writes it: the pieces made once from
// the field table, written either into memory the caller owns or to a
// channel, step by step as the conversion writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/convert_messages.h"
#include "settings/field_table.h"
#include "textfile/channel.h"

namespace tagstamp {

// The pieces of a record, a list made once for the table (of views of its
// labels, so it needs no memory of its own; the table must outlive it).
// Each field makes two steps: its label, a blank and the value it cuts from
// the record line; then what comes after it, the two blanks or the line end
// that the next field's flag asks for, or the line end after the last field.
class RecordLayout {
 public:
  explicit RecordLayout(const FieldTable& table);

  // The bytes the record of `recordLine` takes: what LayOut writes.
  std::size_t Size(std::string_view recordLine) const;

  // Lays the record of `recordLine` out at `out`, which has room for
  // Size(recordLine) bytes, and gives the end of what it wrote. An empty
  // table writes nothing at all.
  char* LayOut(std::string_view recordLine, char* out) const;

  // Writes the record to the channel as the conversion does, recording each
  // step's failure: the whole record as one step when it fits in the room
  // the buffer has left, otherwise a step at a time.
  void Write(ChannelNumber channel, std::string_view recordLine) const;

 private:
  struct FieldPart {
    std::string_view label;
    // The 0-based column where the value begins, and its length.
    std::uint64_t from = 0;
    std::uint64_t length = 0;
    std::string_view after;
  };

  static std::string_view Cut(std::string_view line, const FieldPart& part) {
    return CutColumns(line, part.from, part.length);
  }

  // Copies the field's label, a blank and its value, or what comes after
  // it, to `out`, and gives the end of the copy.
  static char* CopyField(const FieldPart& part, std::string_view value,
                         char* out);
  static char* CopyAfter(const FieldPart& part, char* out);

  std::array<FieldPart, kMaxFieldDefinitions> parts;
  std::size_t count = 0;
  // The bytes of a record but its values, and the lengths of all the fields
  // (kNoBound when they add up to more).
  std::size_t fixedBytes = 0;
  std::uint64_t lengths = 0;
};

}  // namespace tagstamp
