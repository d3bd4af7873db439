// CSV (RFC 4180): a header row, then one row a message, each ended by CR
// LF; a field that holds a comma, a quote, a CR or an LF stands between
// quotes, its own quotes doubled; a message's body lines are one field,
// joined by LF.
#include <vector>

#include "export/writer.h"
#include "textfile/byte_search.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

// Kinds of byte among which those are.
constexpr ByteKinds kMayBeQuoted =
    kHoldsComma | kHoldsQuoteOrBackslash | kHoldsControl;

bool NeedsQuotes(const Piece& piece) {
  return (piece.kinds & kMayBeQuoted) != 0 &&
         byte_search::FirstMarked(piece.bytes, 0, kCsvQuoted) !=
             piece.bytes.size();
}

// Whether a piece holds a comma: its kinds may claim one that is not there.
bool HoldsComma(const Piece& piece) {
  return (piece.kinds & kHoldsComma) != 0 &&
         piece.bytes.find(',') != std::string_view::npos;
}

bool HoldsQuote(const Piece& piece) {
  return (piece.kinds & kHoldsQuoteOrBackslash) != 0 &&
         piece.bytes.find('"') != std::string_view::npos;
}

// Text with each of its quotes doubled, handed to `put` a run at a time.
template <typename Put>
void DoubleQuotes(std::string_view text, Put&& put) {
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"')) {
    put(text.substr(0, quote + 1));
    put("\"");
    text.remove_prefix(quote + 1);
  }
  put(text);
}

// A name, UTF-8 already, as a CSV field, for the header and heads made once.
std::string Field(std::string_view name) {
  const Piece piece{name, kMayBeQuoted};
  if (!NeedsQuotes(piece)) {
    return std::string(name);
  }
  std::string field = "\"";
  DoubleQuotes(name, [&](std::string_view run) { field += run; });
  return field + "\"";
}

class CsvWriter : public Writer {
 public:
  CsvWriter(OutputStream* output, CsvTable written)
      : out(*output),
        table(written),
        withBody(written == CsvTable::kMessages) {}

  void Begin(std::span<const std::string> fieldNames) override {
    fieldCount = fieldNames.size();
    std::string text;
    const auto column = [&](std::string_view name) {
      text += text.empty() ? "" : ",";
      text += Field(name);
    };
    if (table == CsvTable::kBodyLines) {
      for (const std::string_view name : kCsvBodyLineColumns) {
        column(name);
      }
    } else {
      for (const std::string_view name : kCsvColumnsBefore) {
        column(name);
      }
      if (extras.offset) {
        column(kCsvOffsetColumn);
      }
      if (extras.codePage) {
        column(kCsvCodePageColumn);
      }
      for (const std::string& name : fieldNames) {
        column(name);
      }
      if (withBody) {
        column(kCsvBodyColumn);
      }
      column(kCsvSeparatorColumn);
    }
    if (header) {
      out.Put(text + "\r\n");
    }
  }

  void StartSource(std::string_view shownName) override {
    rowHead = PaddedBytes(Field(shownName) + ",");
    // The framing of every plain row of the source, measured once on a row
    // whose pieces are empty and that has no body: what a row's pieces add,
    // their quotes and the LFs between its body lines, is counted row by
    // row.
    const std::vector<Piece> noValues(fieldCount);
    Message empty;
    empty.hasSeparator = true;
    Row row;
    row.message = &empty;
    row.fields = noValues;
    PlainValues<MeasuredRow> framing;
    Shape<false>(row, framing);
    plainFraming = framing.size;
  }

  void Write(const Row& row) override {
    decoder = row.decoder;
    // A typed export has paths of its own, so that one without types pays
    // nothing for them.
    const bool typed = !row.typed.empty();
    if (table == CsvTable::kBodyLines) {
      WriteBodyLines(row, typed);
    } else if (!typed) {
      Write<false>(row);
    } else {
      WriteTyped(row);
    }
    out.WritePieces();
  }

 private:
  // In a typed export a null is an empty field and an empty text a quoted
  // one, so that PostgreSQL's COPY reads the two apart; without types both
  // are empty fields, which is what a plain CSV reader expects.
  static constexpr std::string_view kEmptyText = "\"\"";

  // The bytes of a typed field that is not text: its written form, or
  // nothing for a null.
  static std::string_view TypedBytes(const TypedPiece& value) {
    return value.null ? std::string_view() : value.written;
  }
  static bool IsText(const Row& row, std::size_t j) {
    return row.typed[j].kind == TypeKind::kText;
  }

  // The emitters of the plain path, whose values hold no quote, CR or LF to
  // double or quote and no byte to decode: a value is its bytes, between
  // quotes when it holds a comma, and the body its lines joined by LF,
  // quoted when there are two or more, as the LF asks for quotes, or its one
  // line holds a comma.
  template <typename Plain>
  struct PlainValues : Plain {
    void Value(const Piece& piece) {
      if (HoldsComma(piece)) [[unlikely]] {
        this->Raw("\"");
        this->Raw(piece.bytes);
        this->Raw("\"");
        return;
      }
      this->Raw(piece.bytes);
    }
    void Body(std::span<const MessageLine> lines) {
      const bool quoted = lines.size() > 1 ||
                          (lines.size() == 1 && HoldsComma(PieceOf(lines[0])));
      if (quoted) {
        this->Raw("\"");
      }
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
          this->Raw("\n");
        }
        this->Raw(lines[i].text);
      }
      if (quoted) {
        this->Raw("\"");
      }
    }
  };
  // The general path's: quoted and decoded where a piece must be.
  struct General : PutRow {
    CsvWriter* writer;
    void Value(const Piece& piece) {
      writer->Text(piece, writer->AsksForQuotes(piece));
    }
    void Body(std::span<const MessageLine> lines) { writer->Body(lines); }
  };

  // The shape of a row of the table of messages, once for every path, each
  // value handed to `emit`. Typed, a field that is not text is its written
  // form, and an empty text is a quoted one.
  template <bool kTyped, typename Emit>
  void Shape(const Row& row, Emit& emit) const {
    const Message& message = *row.message;
    emit.Raw(rowHead);
    emit.Number(message.record.number);
    if (extras.offset) {
      emit.Raw(",");
      emit.Number(message.offset);
    }
    if (extras.codePage) {
      emit.Raw(",");
      emit.Raw(row.codePage);
    }
    for (std::size_t j = 0; j < row.fields.size(); ++j) {
      const Piece& field = row.fields[j];
      emit.Raw(",");
      if (kTyped && !IsText(row, j)) {
        emit.Raw(TypedBytes(row.typed[j]));
      } else if (kTyped && field.bytes.empty()) {
        emit.Raw(kEmptyText);
      } else {
        emit.Value(field);
      }
    }
    if (withBody) {
      emit.Raw(",");
      if (kTyped && message.body.empty()) {
        emit.Raw(kEmptyText);
      }
      emit.Body(message.body);
    }
    emit.Raw(",");
    if (message.hasSeparator) {
      emit.Value(PieceOf(message.separator));
    }
    emit.Raw("\r\n");
  }

  // Out of line, so that the path without types is built as it would be
  // without this one.
  [[gnu::noinline]] void WriteTyped(const Row& row) { Write<true>(row); }

  // The most bytes that a plain row takes: the source's framing, its
  // pieces' bytes (the record's too, which a row does not hold, but which
  // spares a walk over the body), two quotes for each field, the body and
  // the separator, and an LF for each body line; typed, each value's
  // written form too.
  template <bool kTyped>
  std::size_t PlainRoom(const Row& row) const {
    const Message& message = *row.message;
    const std::size_t values = ValueBytes<kTyped>(row, 0);
    return plainFraming + row.codePage.size() + values + message.textBytes +
           2 * (row.fields.size() + 2) + message.body.size();
  }

  // A row none of whose pieces asks for quotes or holds a byte to decode, as
  // most are, is copied into room enough for it with one look at the room
  // left; any other row is written piece by piece.
  template <bool kTyped>
  void Write(const Row& row) {
    // A comma only asks for quotes around the value, which the plain path
    // gives; what asks for more is written piece by piece.
    const ByteKinds asked =
        kHoldsQuoteOrBackslash | kHoldsControl | DecodedKinds(decoder);
    if ((row.message->kinds & asked) == 0) {
      const std::size_t room = PlainRoom<kTyped>(row);
      if (room <= kOutputPiece) {
        PlainValues<CopiedRow> copy;
        copy.to = out.Room(room + kPaddedCopy);
        Shape<kTyped>(row, copy);
        out.Commit(copy.to);
        return;
      }
    }
    General put{{&out}, this};
    Shape<kTyped>(row, put);
  }

  // A row for each body line: the message's file and line, the body
  // line's own line, and its text.
  void WriteBodyLines(const Row& row, bool typed) {
    const Message& message = *row.message;
    for (const MessageLine& line : message.body) {
      out.Put(rowHead.View());
      out.PutNumber(message.record.number);
      out.Put(",");
      out.PutNumber(line.number);
      out.Put(",");
      const Piece text = PieceOf(line);
      if (typed && text.bytes.empty()) {
        out.Put(kEmptyText);
      } else {
        Text(text, AsksForQuotes(text));
      }
      out.Put("\r\n");
      out.WritePieces();
    }
  }

  // Whether a piece's text asks for quotes. Where a byte of the piece may
  // decode to ASCII, the decoded text is looked at, a few KiB at a time.
  bool AsksForQuotes(const Piece& piece) const {
    if (!DecodesToAscii(piece)) {
      return NeedsQuotes(piece);
    }
    bool asks = false;
    decoder->Decode(piece.bytes, [&](std::string_view text) {
      asks =
          asks || byte_search::FirstMarked(text, 0, kCsvQuoted) != text.size();
    });
    return asks;
  }
  bool DecodesToAscii(const Piece& piece) const {
    return NeedsDecoding(piece, decoder) && decoder->DecodesToAscii();
  }

  // A piece's text, quotes doubled where it holds any, decoded where it
  // must be; between quotes when `quoted`.
  void Text(const Piece& piece, bool quoted) {
    const bool decode = NeedsDecoding(piece, decoder);
    if (quoted) {
      out.Put("\"");
    }
    if (!decode && !HoldsQuote(piece)) [[likely]] {
      out.Put(piece.bytes);
    } else {
      const bool doubled = HoldsQuote(piece) || DecodesToAscii(piece);
      ForEachUtf8(piece, decoder, [&](std::string_view text) {
        if (doubled) {
          DoubleQuotes(text, [&](std::string_view run) { out.Put(run); });
        } else {
          out.Put(text);
        }
        out.WritePieces();
      });
    }
    if (quoted) {
      out.Put("\"");
    }
  }

  // The body lines joined by LF, as one field: quoted when there are two
  // lines or more, or its one line asks for it.
  void Body(std::span<const MessageLine> lines) {
    if (lines.empty()) {
      return;
    }
    const bool quoted = lines.size() > 1 || AsksForQuotes(PieceOf(lines[0]));
    if (quoted) {
      out.Put("\"");
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) {
        out.Put("\n");
      }
      Text(PieceOf(lines[i]), false);
    }
    if (quoted) {
      out.Put("\"");
    }
  }

  OutputStream& out;
  CsvTable table;
  bool withBody;
  Decoder* decoder = nullptr;
  // What every row of the source begins with, up to its line number.
  PaddedBytes rowHead;
  std::size_t fieldCount = 0;
  // The bytes of a plain row of the source that are not its pieces'.
  std::size_t plainFraming = 0;
};

}  // namespace

std::unique_ptr<Writer> MakeCsvWriter(OutputStream* out) {
  return std::make_unique<CsvWriter>(out, CsvTable::kMessages);
}

std::unique_ptr<Writer> MakeCsvTableWriter(OutputStream* out, CsvTable table) {
  return std::make_unique<CsvWriter>(out, table);
}

}  // namespace tagstamp
