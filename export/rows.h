// The step between the message reader and the writers: each message's fields
// cut from its record by the converter's own rule, their blanks trimmed, and
// every byte of the message found to be text in the code page, so that a
// writer is never stopped half way through a row by a byte it cannot write.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "companion/decode.h"
#include "companion/field_cuts.h"
#include "export/writer.h"
#include "settings/field_table.h"
#include "stream/message_reader.h"

namespace tagstamp {

class RowMaker {
 public:
  // `labels` are the fields' labels as the output shows them (UTF-8).
  // `decoders` are the code pages to read a message in, in order: a message
  // that is not text in one is read in the next. With more than one, each
  // row names the page it was read in.
  RowMaker(const FieldTable& table, std::vector<std::string> labels,
           std::vector<Decoder*> decoders, bool keepBlanks);

  // The row of `message`; false when a byte of it is not text in any of the
  // code pages, or a field cuts a UTF-8 character of a record that is
  // UTF-8, with what is wrong in *problems, each as "LINE: what".
  bool Make(const Message& message, Row* row,
            std::vector<std::string>* problems);

  // The 1-based column of the first byte of each value of the last row
  // made, found from where each value lies in its record.
  std::span<const std::int64_t> Columns();

 private:
  enum class Reading : std::uint8_t { kText, kNotText, kFieldCut };
  // The row, with the message read in `decoder`.
  Reading MakeIn(Decoder* decoder, const Message& message, Row* row,
                 std::vector<std::string>* problems);
  // Why the bytes of a line are no text, from the bad byte at `column`.
  std::string NotText(const Decoder& decoder, std::int64_t line,
                      std::string_view bytes, std::size_t bad,
                      std::int64_t column) const;
  // The cuts of characters that the fields of a valid UTF-8 record make.
  void SayCuts(const MessageLine& record, std::span<const FieldCut> cuts,
               std::vector<std::string>* problems) const;

  const FieldTable& table;
  std::vector<std::string> labels;
  std::vector<Decoder*> decoders;
  bool keepBlanks;
  std::vector<Piece> values;
  // The record the values were cut from, and the columns Columns found.
  const char* recordBytes = nullptr;
  std::vector<std::int64_t> columns;
};

}  // namespace tagstamp
