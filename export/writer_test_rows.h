// Tests only: rows made by hand for the writers' tests, and what a writer
// writes of them.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "export/writer.h"
#include "stream/message_reader.h"

namespace tagstamp {

// The kinds of byte in `text`, as the classifying cursor finds them.
inline ByteKinds KindsOf(std::string_view text) {
  ByteKinds kinds = 0;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    kinds |= value < 32 ? kHoldsControl : 0;
    kinds |= byte == '"' || byte == '\\' ? kHoldsQuoteOrBackslash : 0;
    kinds |= byte == ',' ? kHoldsComma : 0;
    kinds |= value >= 128 ? kHoldsNonAscii : 0;
  }
  return kinds;
}

// A message and its row, from plain values. With `everyKind`, each piece
// claims every kind of byte, as a writer must take without harm.
class HandRow {
 public:
  HandRow(std::int64_t line, std::vector<std::string> fieldValues,
          std::string record, std::vector<std::string> bodyLines,
          const std::string* separator, bool everyKind = false)
      : fields(std::move(fieldValues)),
        body(std::move(bodyLines)),
        recordText(std::move(record)) {
    const auto kinds = [&](const std::string& text) {
      return everyKind ? ByteKinds{0x1F} : KindsOf(text);
    };
    message.record = MessageLine{recordText, line, kinds(recordText)};
    message.kinds = message.record.kinds;
    message.textBytes = recordText.size();
    for (std::size_t i = 0; i < body.size(); ++i) {
      lines.push_back(MessageLine{
          body[i], line + 1 + static_cast<std::int64_t>(i), kinds(body[i])});
      message.kinds |= lines.back().kinds;
      message.textBytes += body[i].size();
    }
    message.body = lines;
    if (separator != nullptr) {
      separatorText = *separator;
      message.hasSeparator = true;
      message.separator = MessageLine{separatorText, 0, kinds(separatorText)};
      message.kinds |= message.separator.kinds;
      message.textBytes += separatorText.size();
    }
    // A field lies in the record, whose kinds it shares.
    for (const std::string& value : fields) {
      const ByteKinds fieldKinds = message.record.kinds | kinds(value);
      pieces.push_back(Piece{value, fieldKinds});
      message.kinds |= fieldKinds;
    }
  }
  HandRow(const HandRow&) = delete;
  HandRow& operator=(const HandRow&) = delete;

  // Makes the row one of a typed export, its fields' values as these.
  void Type(std::vector<TypedPiece> values) { typed = std::move(values); }

  Row Of(Decoder* decoder) const {
    Row row;
    row.message = &message;
    row.fields = pieces;
    row.decoder = decoder;
    row.typed = typed;
    return row;
  }

 private:
  std::vector<std::string> fields;
  std::vector<std::string> body;
  std::string recordText;
  std::string separatorText;
  std::vector<MessageLine> lines;
  std::vector<Piece> pieces;
  std::vector<TypedPiece> typed;
  Message message;
};

// What the writer that `make` makes writes for the field names and the rows
// of one source named `name`.
template <typename Make>
std::string Written(Make make, const std::vector<std::string>& names,
                    std::string_view name,
                    const std::vector<const HandRow*>& rows,
                    Decoder* decoder = nullptr) {
  FILE* file = ::tmpfile();
  {
    OutputStream out(::fileno(file));
    const std::unique_ptr<Writer> writer = make(&out);
    writer->Begin(names);
    writer->StartSource(name);
    for (const HandRow* row : rows) {
      writer->Write(row->Of(decoder));
    }
    out.Flush();
  }
  std::string bytes;
  ::rewind(file);
  char chunk[65536];
  for (std::size_t got = 0;
       (got = ::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.append(chunk, got);
  }
  ::fclose(file);
  return bytes;
}

// Random text of the bytes a writer must handle: quotes, backslashes,
// commas, control bytes, CR and LF, and UTF-8 beyond ASCII.
inline std::string RandomText(std::mt19937& random, std::size_t most) {
  static const std::vector<std::string> kPieces = {
      "a",    "b",    " ",        "\"",           "\\",
      ",",    "\t",   "\r",       "\n",           "\x01",
      "\x1f", "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "xyz"};
  std::uniform_int_distribution<std::size_t> count(0, most);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string text;
  for (std::size_t i = count(random); i > 0; --i) {
    text += kPieces[pick(random)];
  }
  return text;
}

}  // namespace tagstamp
