// JSON Lines (RFC 8259): one object a message, on a line of its own ended by
// LF, its keys in a fixed order.
#include <vector>

#include "companion/json_text.h"
#include "export/writer.h"
#include "textfile/byte_search.h"
#include "textfile/text.h"
#include "types/typed_value.h"

namespace tagstamp {
namespace {

// The keys after the line: the record's offset, and the code page a
// message was read in with its value's quote.
constexpr std::string_view kOffset = ",\"offset\":";
constexpr std::string_view kCodePage = ",\"codePage\":\"";

class JsonLinesWriter : public Writer {
 public:
  explicit JsonLinesWriter(OutputStream* output) : out(*output) {}

  void Begin(std::span<const std::string> fieldNames) override {
    for (std::size_t j = 0; j < fieldNames.size(); ++j) {
      std::string key = j > 0 ? "," : "";
      key += JsonQuoted(fieldNames[j]);
      key += ':';
      keys.emplace_back(key);
    }
  }

  void StartSource(std::string_view shownName) override {
    rowHead = PaddedBytes("{\"file\":" + JsonQuoted(shownName) + ",\"line\":");
    // The framing of every plain row of the source, measured once on a row
    // whose pieces are empty (their quotes counted) and that has no body:
    // what a row's pieces and its body lines add is counted row by row.
    const std::vector<Piece> noValues(keys.size());
    Message empty;
    empty.hasSeparator = true;
    Row row;
    row.message = &empty;
    row.fields = noValues;
    Measured framing;
    Shape<false>(row, framing);
    // Without a separator a row ends in null, two bytes more than an empty
    // string; with a code page it names it between quotes.
    plainFraming = framing.size + 2 + kCodePage.size() + 1;
  }

  void Write(const Row& row) override {
    decoder = row.decoder;
    lineBreaks = row.lineBreaks;
    // A typed export has paths of its own, so that one without types pays
    // nothing for them.
    if (row.typed.empty()) [[likely]] {
      Write<false>(row);
    } else {
      WriteTyped(row);
    }
    out.WritePieces();
  }

 private:
  // Out of line, so that the path without types is built as it would be
  // without this one.
  [[gnu::noinline]] void WriteTyped(const Row& row) { Write<true>(row); }

  // The emitters of the plain path: a string is its bytes between quotes.
  struct Measured : MeasuredRow {
    void String(const Piece& piece) { size += piece.bytes.size() + 2; }
  };
  struct Copied : CopiedRow {
    void String(const Piece& piece) {
      *to++ = '"';
      Raw(piece.bytes);
      *to++ = '"';
    }
  };
  // The general path's: a string escaped and decoded where it must be.
  struct General : PutRow {
    JsonLinesWriter* writer;
    void String(const Piece& piece) { writer->String(piece); }
  };

  static bool IsText(const Row& row, std::size_t j) {
    return row.typed[j].kind == TypeKind::kText;
  }

  // A typed value that is not text: null, digits or a word as they are, the
  // rest between quotes; it holds nothing JSON escapes.
  template <typename Emit>
  static void Typed(const TypedPiece& value, Emit& emit) {
    if (value.null) {
      emit.Raw("null");
      return;
    }
    const bool quoted = InJsonQuotes(value.kind);
    if (quoted) {
      emit.Raw("\"");
    }
    emit.Raw(value.written);
    if (quoted) {
      emit.Raw("\"");
    }
  }

  // The shape of an object, once for every path: its keys in their order,
  // each value handed to `emit`.
  template <bool kTyped, typename Emit>
  void Shape(const Row& row, Emit& emit) const {
    const Message& message = *row.message;
    emit.Raw(rowHead);
    emit.Number(message.record.number);
    if (extras.offset) {
      emit.Raw(kOffset);
      emit.Number(message.offset);
    }
    if (!row.codePage.empty()) {
      emit.Raw(kCodePage);
      emit.Raw(row.codePage);
      emit.Raw("\"");
    }
    emit.Raw(",\"fields\":{");
    for (std::size_t j = 0; j < row.fields.size(); ++j) {
      emit.Raw(keys[j]);
      if (!kTyped || IsText(row, j)) {
        emit.String(row.fields[j]);
      } else {
        Typed(row.typed[j], emit);
      }
    }
    emit.Raw("},\"record\":");
    emit.String(PieceOf(message.record));
    emit.Raw(",\"body\":[");
    for (std::size_t i = 0; i < message.body.size(); ++i) {
      if (i > 0) {
        emit.Raw(",");
      }
      emit.String(PieceOf(message.body[i]));
    }
    emit.Raw("],\"separator\":");
    if (message.hasSeparator) {
      emit.String(PieceOf(message.separator));
    } else {
      emit.Raw("null");
    }
    emit.Raw("}\n");
  }

  // The most bytes that a plain row takes: the source's framing, its
  // pieces' bytes, and a comma and two quotes for each body line; typed,
  // each value's written form too, and two bytes for a null, which is
  // longer than the empty string the framing counts.
  template <bool kTyped>
  std::size_t PlainRoom(const Row& row) const {
    const Message& message = *row.message;
    const std::size_t values = ValueBytes<kTyped>(row, 2);
    return plainFraming + row.codePage.size() + values + message.textBytes +
           3 * message.body.size();
  }

  // A row none of whose pieces holds a byte to escape or to decode, as most
  // are, is copied into room enough for it with one look at the room left;
  // any other row is written piece by piece.
  template <bool kTyped>
  void Write(const Row& row) {
    const ByteKinds asked =
        kHoldsControl | kHoldsQuoteOrBackslash | DecodedKinds(decoder);
    if ((row.message->kinds & asked) == 0 && !row.lineBreaks) {
      const std::size_t room = PlainRoom<kTyped>(row);
      if (room <= kOutputPiece) {
        Copied copy;
        copy.to = out.Room(room + kPaddedCopy);
        Shape<kTyped>(row, copy);
        out.Commit(copy.to);
        return;
      }
    }
    General put{{&out}, this};
    Shape<kTyped>(row, put);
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
  std::vector<PaddedBytes> keys;
  // What every object of the source begins with, up to its line number.
  PaddedBytes rowHead;
  // The bytes of a plain row of the source that are not its pieces'.
  std::size_t plainFraming = 0;
};

}  // namespace

std::unique_ptr<Writer> MakeJsonLinesWriter(OutputStream* out) {
  return std::make_unique<JsonLinesWriter>(out);
}

}  // namespace tagstamp
