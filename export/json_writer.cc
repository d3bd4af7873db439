// JSON Lines (RFC 8259): one object a message, on a line of its own ended by
// LF, its keys in a fixed order.
#include <charconv>
#include <vector>

#include "companion/json_text.h"
#include "export/writer.h"
#include "textfile/byte_search.h"
#include "textfile/text.h"
#include "types/typed_value.h"

namespace tagstamp {
namespace {

// The key of the code page a message was read in, and its value's quote.
constexpr std::string_view kCodePage = ",\"codePage\":\"";

class JsonLinesWriter : public Writer {
 public:
  explicit JsonLinesWriter(OutputStream* output) : out(*output) {}

  void Begin(std::span<const std::string> fieldNames) override {
    for (std::size_t j = 0; j < fieldNames.size(); ++j) {
      std::string key = j > 0 ? "," : "";
      key += JsonQuoted(fieldNames[j]);
      key += ':';
      keys.push_back(std::move(key));
    }
  }

  void StartSource(std::string_view shownName) override {
    rowHead = "{\"file\":" + JsonQuoted(shownName) + ",\"line\":";
  }

  void Write(const Row& row) override {
    decoder = row.decoder;
    lineBreaks = row.lineBreaks;
    // A typed export has paths of its own, so that one without types pays
    // nothing for them.
    if (row.typed.empty()) {
      if (!WritePlain<false>(row)) {
        WriteGeneral<false>(row);
      }
    } else if (!WritePlain<true>(row)) {
      WriteGeneral<true>(row);
    }
    out.WritePieces();
  }

 private:
  // The room a typed value takes, and the value written at `to`: null,
  // digits or a word as they are, the rest between quotes.
  static std::size_t TypedRoom(const TypedPiece& value) {
    return value.null ? 4 : value.written.size() + 2;
  }
  static char* PutTyped(char* to, const TypedPiece& value) {
    if (value.null) {
      return CopyBytes(to, "null", 4);
    }
    const bool quoted = InJsonQuotes(value.kind);
    if (quoted) {
      *to++ = '"';
    }
    to = CopyBytes(to, value.written.data(), value.written.size());
    if (quoted) {
      *to++ = '"';
    }
    return to;
  }
  static bool IsText(const Row& row, std::size_t j) {
    return row.typed[j].kind == TypeKind::kText;
  }

  // A row none of whose pieces holds a byte to escape or to decode, as most
  // are: written with one look at the room left and a copy of each piece.
  // False, with nothing written, for any other row.
  template <bool kTyped>
  bool WritePlain(const Row& row) {
    const Message& message = *row.message;
    static constexpr std::string_view kFields = ",\"fields\":{";
    static constexpr std::string_view kRecord = "},\"record\":";
    static constexpr std::string_view kBody = ",\"body\":[";
    static constexpr std::string_view kSeparator = "],\"separator\":";
    static constexpr std::string_view kNull = "null";
    static constexpr std::string_view kEnd = "}\n";
    const ByteKinds kinds = message.kinds;
    std::size_t size =
        rowHead.size() + 20 + kCodePage.size() + row.codePage.size() + 1 +
        kFields.size() + kRecord.size() + message.record.text.size() + 2 +
        kBody.size() + kSeparator.size() + message.separator.text.size() + 2 +
        kNull.size() + kEnd.size();
    for (const MessageLine& line : message.body) {
      size += line.text.size() + 3;
    }
    for (std::size_t j = 0; j < row.fields.size(); ++j) {
      size += keys[j].size() + (!kTyped || IsText(row, j)
                                    ? row.fields[j].bytes.size() + 2
                                    : TypedRoom(row.typed[j]));
    }
    const ByteKinds asked =
        kHoldsControl | kHoldsQuoteOrBackslash | DecodedKinds(decoder);
    if ((kinds & asked) != 0 || size > kOutputPiece || row.lineBreaks) {
      return false;
    }
    const auto copy = [](char* to, std::string_view bytes) {
      return CopyBytes(to, bytes.data(), bytes.size());
    };
    const auto quoted = [&](char* to, std::string_view bytes) {
      *to++ = '"';
      to = copy(to, bytes);
      *to++ = '"';
      return to;
    };
    char* to = out.Room(size);
    to = copy(to, rowHead);
    to = std::to_chars(to, to + 20, message.record.number).ptr;
    if (!row.codePage.empty()) {
      to = copy(to, kCodePage);
      to = copy(to, row.codePage);
      *to++ = '"';
    }
    to = copy(to, kFields);
    for (std::size_t j = 0; j < row.fields.size(); ++j) {
      to = copy(to, keys[j]);
      to = !kTyped || IsText(row, j) ? quoted(to, row.fields[j].bytes)
                                     : PutTyped(to, row.typed[j]);
    }
    to = quoted(copy(to, kRecord), message.record.text);
    to = copy(to, kBody);
    for (std::size_t i = 0; i < message.body.size(); ++i) {
      if (i > 0) {
        *to++ = ',';
      }
      to = quoted(to, message.body[i].text);
    }
    to = copy(to, kSeparator);
    to = message.hasSeparator ? quoted(to, message.separator.text)
                              : copy(to, kNull);
    out.Commit(copy(to, kEnd));
    return true;
  }

  // Any row: each piece on its own, escaped and decoded where it must be,
  // and a long one in slices.
  template <bool kTyped>
  void WriteGeneral(const Row& row) {
    const Message& message = *row.message;
    out.Put(rowHead);
    out.PutNumber(message.record.number);
    if (!row.codePage.empty()) {
      out.Put(kCodePage);
      out.Put(row.codePage);
      out.Put("\"");
    }
    out.Put(",\"fields\":{");
    for (std::size_t j = 0; j < row.fields.size(); ++j) {
      out.Put(keys[j]);
      if (!kTyped || IsText(row, j)) {
        String(row.fields[j]);
      } else {
        char* to = out.Room(TypedRoom(row.typed[j]));
        out.Commit(PutTyped(to, row.typed[j]));
      }
    }
    out.Put("},\"record\":");
    String(PieceOf(message.record));
    out.Put(",\"body\":[");
    for (std::size_t i = 0; i < message.body.size(); ++i) {
      if (i > 0) {
        out.Put(",");
      }
      String(PieceOf(message.body[i]));
    }
    out.Put("],\"separator\":");
    if (message.hasSeparator) {
      String(PieceOf(message.separator));
    } else {
      out.Put("null");
    }
    out.Put("}\n");
  }

  // A piece as a JSON string. Most hold nothing to escape and nothing to
  // decode: they are copied between quotes as they are.
  void String(const Piece& piece) {
    const bool decode = NeedsDecoding(piece, decoder);
    const bool breaks = lineBreaks && (piece.kinds & kHoldsNonAscii) != 0;
    const std::string_view bytes = piece.bytes;
    if (!decode && !breaks &&
        (piece.kinds & (kHoldsControl | kHoldsQuoteOrBackslash)) == 0 &&
        bytes.size() <= kOutputPiece) {
      char* to = out.Room(bytes.size() + 2);
      *to++ = '"';
      to = CopyBytes(to, bytes.data(), bytes.size());
      *to++ = '"';
      out.Commit(to);
      return;
    }
    // Decoded text asks for escapes only where the bytes did, unless the
    // code page decodes a byte to ASCII or to a character JSON escapes.
    const bool escape =
        (piece.kinds & (kHoldsControl | kHoldsQuoteOrBackslash)) != 0 ||
        (decode && decoder->DecodesToAscii()) || breaks;
    out.Put("\"");
    ForEachUtf8(piece, decoder, [&](std::string_view text) {
      if (escape) {
        EscapeJson(text, [&](std::string_view run) { out.Put(run); });
      } else {
        out.Put(text);
      }
      out.WritePieces();
    });
    out.Put("\"");
  }

  OutputStream& out;
  Decoder* decoder = nullptr;
  bool lineBreaks = false;
  std::vector<std::string> keys;
  // What every object of the source begins with, up to its line number.
  std::string rowHead;
};

}  // namespace

std::unique_ptr<Writer> MakeJsonLinesWriter(OutputStream* out) {
  return std::make_unique<JsonLinesWriter>(out);
}

}  // namespace tagstamp
