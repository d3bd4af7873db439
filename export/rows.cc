#include "export/rows.h"

#include "companion/field_cuts.h"
#include "companion/wording.h"
#include "textfile/text.h"

namespace tagstamp {

RowMaker::RowMaker(const FieldTable& fieldTable,
                   std::vector<std::string> fieldLabels,
                   std::vector<Decoder*> pageDecoders, bool keep)
    : table(fieldTable),
      labels(std::move(fieldLabels)),
      decoders(std::move(pageDecoders)),
      keepBlanks(keep),
      values(static_cast<std::size_t>(fieldTable.count)),
      columns(static_cast<std::size_t>(fieldTable.count)) {}

bool RowMaker::Make(const Message& message, Row* row,
                    std::vector<std::string>* problems) {
  for (Decoder* decoder : decoders) {
    switch (MakeIn(decoder, message, row, problems)) {
      case Reading::kText:
        row->codePage = decoders.size() > 1 ? std::string_view(decoder->Name())
                                            : std::string_view();
        return true;
      case Reading::kNotText:
        break;
      case Reading::kFieldCut:
        // The message is text; its layout is wrong, which no other code
        // page mends.
        return false;
    }
  }
  return false;
}

RowMaker::Reading RowMaker::MakeIn(Decoder* decoder, const Message& message,
                                   Row* row,
                                   std::vector<std::string>* problems) {
  const MessageLine& record = message.record;
  // The loop works on copies of what it reads, which the compiler can keep
  // in registers (the pieces it stores may alias them otherwise).
  const std::string_view text = record.text;
  const ByteKinds kinds = record.kinds;
  const FieldDefinition* const fields = table.entries.data();
  Piece* const cut = values.data();
  const std::size_t count = values.size();
  const bool trim = !keepBlanks;
  for (std::size_t j = 0; j < count; ++j) {
    const std::string_view value = CutField(text, fields[j]);
    cut[j] = Piece{trim ? TrimBlanks(value) : value, kinds};
  }
  recordBytes = text.data();
  row->message = &message;
  row->fields = values;
  row->decoder = decoder->IsUtf8() ? nullptr : decoder;
  row->lineBreaks = false;
  // What the code page does not decode is text as it is.
  const ByteKinds decoded = decoder->DecodedKinds();
  if ((message.kinds & decoded) == 0) [[likely]] {
    return Reading::kText;
  }
  row->lineBreaks = decoder->MayGiveJsonLineBreaks();
  // The record first for UTF-8: when it is valid, a field that is not can
  // only cut a character, which is said as such. Any other code page: the
  // fields first, each from its own column.
  const auto check = [&](const MessageLine& line, std::string_view bytes,
                         std::int64_t column) {
    if ((line.kinds & decoded) == 0) {
      return true;
    }
    // UTF-8 is its own text: whether it holds a character that JSON
    // escapes beyond ASCII is seen as it is found valid.
    const std::size_t bad = decoder->IsUtf8()
                                ? FirstNonUtf8(bytes, &row->lineBreaks)
                                : decoder->FirstBad(bytes);
    if (bad == std::string_view::npos) {
      return true;
    }
    problems->push_back(NotText(*decoder, line.number, bytes, bad, column));
    return false;
  };
  if (decoder->IsUtf8()) {
    if (!check(record, record.text, 1)) {
      return Reading::kNotText;
    }
    // A valid record's values are valid too, unless a field cuts a
    // character, which its edges tell.
    if ((record.kinds & decoded) != 0) {
      const std::vector<FieldCut> cuts = FieldCuts(record.text, table);
      if (!cuts.empty()) {
        SayCuts(record, cuts, problems);
        return Reading::kFieldCut;
      }
    }
  } else {
    const std::span<const std::int64_t> firsts = Columns();
    for (std::size_t j = 0; j < values.size(); ++j) {
      if (!check(record, values[j].bytes, firsts[j])) {
        return Reading::kNotText;
      }
    }
    if (!check(record, record.text, 1)) {
      return Reading::kNotText;
    }
  }
  for (const MessageLine& line : message.body) {
    if (!check(line, line.text, 1)) {
      return Reading::kNotText;
    }
  }
  return !message.hasSeparator ||
                 check(message.separator, message.separator.text, 1)
             ? Reading::kText
             : Reading::kNotText;
}

std::span<const std::int64_t> RowMaker::Columns() {
  for (std::size_t j = 0; j < values.size(); ++j) {
    // A value lies in its record, past the blanks trimmed off its start; a
    // field that begins past the record's end has none, and begins at its
    // own first column.
    const char* const first = values[j].bytes.data();
    columns[j] =
        first != nullptr ? first - recordBytes + 1 : table.entries[j].start;
  }
  return columns;
}

std::string RowMaker::NotText(const Decoder& decoder, std::int64_t line,
                              std::string_view bytes, std::size_t bad,
                              std::int64_t column) const {
  std::string what =
      std::to_string(line) + ": " +
      ByteNotText(bytes[bad], column + static_cast<std::int64_t>(bad),
                  decoder.Name());
  // A list names its pages already.
  if (decoder.IsUtf8() && decoders.size() == 1) {
    what +=
        "; name the code page with --encoding, for example --encoding=CP437";
  }
  return what;
}

void RowMaker::SayCuts(const MessageLine& record,
                       std::span<const FieldCut> cuts,
                       std::vector<std::string>* problems) const {
  for (const FieldCut& cut : cuts) {
    const FieldDefinition& field = table.entries[cut.field];
    problems->push_back(
        std::to_string(record.number) + ": field \"" + labels[cut.field] +
        "\" (columns " + std::to_string(field.start) + " to " +
        std::to_string(LastColumnOf(field)) +
        ") cuts the character at columns " + std::to_string(cut.firstColumn) +
        " to " + std::to_string(cut.lastColumn) +
        " in two; move or widen the field");
  }
}

}  // namespace tagstamp
