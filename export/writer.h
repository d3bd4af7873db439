// What the exporter's writers share: a row, which is one message with its
// fields cut, the small interface each format's writer has, the CSV columns
// beside the fields, and the emitters that a writer's row shape, written
// once, is walked with. Whether a piece of a row can be copied as it is, and
// how it is quoted or escaped, is the writer's own decision.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/decode.h"
#include "companion/output.h"
#include "stream/message_reader.h"
#include "textfile/text.h"
#include "types/declared_type.h"

namespace tagstamp {

// A piece of a row's text: its bytes as the source holds them, and the kinds
// of byte in them (more kinds than it holds will do, never fewer).
struct Piece {
  std::string_view bytes;
  ByteKinds kinds = 0;
};

inline Piece PieceOf(const MessageLine& line) {
  return Piece{line.text, line.kinds};
}

// A field's value as its declared type, for a typed export: text (its
// piece, written as a string, an empty one too), null (blank, or a value
// that does not fit its type), or the written form of any other type.
struct TypedPiece {
  TypeKind kind = TypeKind::kText;
  bool null = false;
  // Neither text nor null: ASCII, with nothing a format escapes or quotes.
  std::string_view written;
};

struct Row {
  const Message* message = nullptr;
  // The values of the fields, in the order of the settings.
  std::span<const Piece> fields;
  // Decodes a piece that holds bytes beyond ASCII; null when those bytes
  // are their own UTF-8 (a UTF-8 source, all of whose bytes were found to
  // be text before the row was handed over).
  Decoder* decoder = nullptr;
  // The text of its pieces beyond ASCII holds, or may hold, U+0085, U+2028
  // or U+2029, which JSON escapes.
  bool lineBreaks = false;
  // The code page the message was read in, when -e gives a list; its name,
  // as iconv knows it, holds no byte that JSON or CSV escapes.
  std::string_view codePage;
  // A typed export: each field's value as its type, beside `fields`. Empty
  // for an export without types, which writes every value as text, an
  // empty one in CSV as an empty field.
  std::span<const TypedPiece> typed;
};

// The bytes of a row's values; typed, also each value's written form and
// `perTyped` more for each (what a format writes for a null beyond it).
template <bool kTyped>
std::size_t ValueBytes(const Row& row, std::size_t perTyped) {
  std::size_t values = 0;
  for (const Piece& field : row.fields) {
    values += field.bytes.size();
  }
  if constexpr (kTyped) {
    for (const TypedPiece& value : row.typed) {
      values += value.written.size() + perTyped;
    }
  }
  return values;
}

// Columns after a message's line that the run asks for, in this order: the
// byte offset of its record line in the source (--offset), and the code page
// it was read in (-e with a list).
struct ExtraColumns {
  bool codePage = false;
  bool offset = false;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Before Begin: the columns beside file and line.
  void Extras(ExtraColumns asked) { extras = asked; }
  // Before Begin: the output goes on one begun elsewhere (a later part of a
  // file), so a header that a format has is not written again.
  void WithoutHeader() { header = false; }
  // Before the first source, with the fields' names (UTF-8, unique).
  virtual void Begin(std::span<const std::string> fieldNames) = 0;
  // Before each source's rows, with its name as the output shows it.
  virtual void StartSource(std::string_view shownName) = 0;
  virtual void Write(const Row& row) = 0;

 protected:
  ExtraColumns extras;
  bool header = true;
};

std::unique_ptr<Writer> MakeJsonLinesWriter(OutputStream* out);
// Which table a CSV writer writes: a row a message, its body lines joined
// in one field; the same without the body; or a row a body line
// (file, line, body_line, text), for the table of the bodies.
enum class CsvTable : std::uint8_t {
  kMessages,
  kMessagesWithoutBody,
  kBodyLines
};
std::unique_ptr<Writer> MakeCsvWriter(OutputStream* out);
std::unique_ptr<Writer> MakeCsvTableWriter(OutputStream* out, CsvTable table);

// The CSV columns of a message beside its fields: these before them, the
// offset's and the code page's after those when the run asks for them, and
// these after the
// fields (the body's only in the table with it); and the columns of the
// table of body lines.
inline constexpr std::array<std::string_view, 2> kCsvColumnsBefore = {"file",
                                                                      "line"};
inline constexpr std::string_view kCsvOffsetColumn = "offset";
inline constexpr std::string_view kCsvCodePageColumn = "code_page";
inline constexpr std::string_view kCsvBodyColumn = "body";
inline constexpr std::string_view kCsvSeparatorColumn = "separator";
inline constexpr std::array<std::string_view, 4> kCsvBodyLineColumns = {
    "file", "line", "body_line", "text"};

// A byte for which a CSV field is quoted, as a mark for FirstMarked.
inline constexpr auto kCsvQuoted = [](auto bytes) {
  return (bytes == ',') | (bytes == '"') | (bytes == '\r') | (bytes == '\n');
};

// Every column a CSV row of messages may have beside its fields, which a
// field's name may not take.
inline std::vector<std::string_view> CsvColumnsBesideFields(
    ExtraColumns extras) {
  std::vector<std::string_view> columns(kCsvColumnsBefore.begin(),
                                        kCsvColumnsBefore.end());
  if (extras.offset) {
    columns.push_back(kCsvOffsetColumn);
  }
  if (extras.codePage) {
    columns.push_back(kCsvCodePageColumn);
  }
  columns.push_back(kCsvBodyColumn);
  columns.push_back(kCsvSeparatorColumn);
  return columns;
}

// The emitters that a writer walks its row shape with. The shape calls Raw
// for the bytes of its framing (and of what it writes as it is), Number for
// the line, and the format's own calls for values. A plain row is copied
// into room bounded by its pieces' sizes and the framing that every row of
// its source shares, which is measured once.

// The most bytes a line number takes, its sign too.
inline constexpr std::size_t kNumberRoom = 20;

// Framing made once and written in every row (a key, the head of a
// source's rows), kept with room after its bytes, so that a copy of it may
// move a whole kPaddedCopy bytes, as a store or two, and let the bytes
// after it be written over.
inline constexpr std::size_t kPaddedCopy = 32;

class PaddedBytes {
 public:
  PaddedBytes() = default;
  explicit PaddedBytes(std::string_view bytes)
      : storage(bytes), size(bytes.size()) {
    storage.resize(size + kPaddedCopy);
  }
  std::string_view View() const { return {storage.data(), size}; }

 private:
  std::string storage;
  std::size_t size = 0;
};

// A shape's framing is mostly literals of a few bytes (a comma, a quote, a
// key's punctuation), which each emitter takes as they are: copied, their
// size is known where they are written, and they become a store or two
// rather than a call.
template <std::size_t kSize>
using Literal = char[kSize];

struct MeasuredRow {
  std::size_t size = 0;
  [[gnu::always_inline]] void Raw(std::string_view bytes) {
    size += bytes.size();
  }
  [[gnu::always_inline]] void Raw(const PaddedBytes& bytes) {
    size += bytes.View().size();
  }
  template <std::size_t kSize>
  [[gnu::always_inline]] void Raw(const Literal<kSize>& /*bytes*/) {
    size += kSize - 1;
  }
  [[gnu::always_inline]] void Number(std::int64_t /*number*/) {
    size += kNumberRoom;
  }
};

// Writes into room of the size measured and kPaddedCopy bytes more.
struct CopiedRow {
  char* to = nullptr;
  [[gnu::always_inline]] void Raw(std::string_view bytes) {
    to = CopyBytes(to, bytes.data(), bytes.size());
  }
  [[gnu::always_inline]] void Raw(const PaddedBytes& padded) {
    const std::string_view bytes = padded.View();
    if (bytes.size() <= kPaddedCopy) [[likely]] {
      std::memcpy(to, bytes.data(), kPaddedCopy);
      to += bytes.size();
      return;
    }
    Raw(bytes);
  }
  template <std::size_t kSize>
  [[gnu::always_inline]] void Raw(const Literal<kSize>& bytes) {
    std::memcpy(to, bytes, kSize - 1);
    to += kSize - 1;
  }
  [[gnu::always_inline]] void Number(std::int64_t number) {
    to = DecimalDigits(to, number);
  }
};

// The general path: each piece through the output stream.
struct PutRow {
  OutputStream* out = nullptr;
  void Raw(std::string_view bytes) { out->Put(bytes); }
  void Raw(const PaddedBytes& bytes) { out->Put(bytes.View()); }
  void Number(std::int64_t number) { out->PutNumber(number); }
};

// The kinds of byte that the row's decoder decodes; none without one.
inline ByteKinds DecodedKinds(const Decoder* decoder) {
  return decoder != nullptr ? decoder->DecodedKinds() : ByteKinds{0};
}

inline bool NeedsDecoding(const Piece& piece, const Decoder* decoder) {
  return (piece.kinds & DecodedKinds(decoder)) != 0;
}

// Hands the UTF-8 of `piece` to `take`, in pieces of at most a few KiB, so
// that a long piece never needs more than that beside it.
template <typename Take>
[[gnu::always_inline]] inline void ForEachUtf8(const Piece& piece,
                                               Decoder* decoder, Take&& take) {
  if (NeedsDecoding(piece, decoder)) {
    decoder->Decode(piece.bytes, take);
    return;
  }
  constexpr std::size_t kSlice = kOutputPiece / 4;
  const std::string_view bytes = piece.bytes;
  if (bytes.size() <= kSlice) [[likely]] {
    take(bytes);
    return;
  }
  // A slice ends before a character's continuation bytes, so that each
  // slice is whole UTF-8 to what looks at it.
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = std::min(at + kSlice, bytes.size());
    while (end < bytes.size() && end > at + 1 &&
           (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
      --end;
    }
    take(bytes.substr(at, end - at));
    at = end;
  }
}

}  // namespace tagstamp
