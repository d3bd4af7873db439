#include "convert/convert_messages.h"

#include <array>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr ChannelNumber kOutputChannel = 2;
constexpr std::string_view kFieldGap = "  ";
constexpr std::string_view kLabelEnd = " ";

bool IsSeparator(std::string_view line) {
  // Most lines fail on their first byte, which is cheaper to ask first.
  return !line.empty() && line.front() == kSeparatorLine.front() &&
         line.substr(0, kSeparatorLine.size()) == kSeparatorLine;
}

// The pieces a record is made of, in order, grouped by the step that writes
// them: a field's step writes its label, a blank and its value; the step
// after it writes the two blanks or the line end that the next field's flag
// asks for, or the line end after the last field. Made once for the table,
// of views of its labels, so it needs no memory of its own; only the values
// change from record to record.
class RecordLayout {
 public:
  explicit RecordLayout(const FieldTable& table) {
    for (std::int64_t j = 0; j < table.count; ++j) {
      const FieldDefinition& field = table.entries[Index(j)];
      Add({field.label});
      Add({kLabelEnd});
      Add({{}, &field});
      EndStep();
      const bool last = j + 1 == table.count;
      Add({last || table.entries[Index(j + 1)].newLine ? kLineEnd : kFieldGap});
      EndStep();
    }
  }

  void Write(ChannelNumber channel, std::string_view recordLine) {
    if (stepCount == 0) {
      return;
    }
    for (std::size_t i = 0; i < pieceCount; ++i) {
      const Piece& piece = pieces[i];
      bytes[i] =
          piece.field == nullptr
              ? piece.fixed
              : Substring(recordLine, piece.field->start, piece.field->length);
    }
    // A record that fits in the room the output buffer has left goes in as
    // one step: nothing reaches the file on the way, so nothing can fail,
    // and a break then lands before or after the whole record rather than
    // between two of its fields. The rest are written a step at a time, so
    // that a failure drops just what the step it hits would drop.
    bool written = false;
    Step([&] {
      written = WriteIfBuffered(channel, std::span(bytes.data(), pieceCount));
    });
    if (written) {
      return;
    }
    std::size_t first = 0;
    for (std::size_t step = 0; step < stepCount; ++step) {
      const std::size_t end = stepEnds[step];
      Step([&] {
        for (std::size_t i = first; i < end; ++i) {
          RETURN_IF_FAILED(WriteText(channel, bytes[i]));
        }
        return ErrorCode::kNone;
      });
      first = end;
    }
  }

 private:
  // Bytes fixed by the table, or, when `field` is set, the value that field
  // cuts from the record line.
  struct Piece {
    std::string_view fixed;
    const FieldDefinition* field = nullptr;
  };
  static constexpr std::size_t kPiecesPerField = 4;
  static constexpr std::size_t kStepsPerField = 2;

  static std::size_t Index(std::int64_t j) {
    return static_cast<std::size_t>(j);
  }
  void Add(const Piece& piece) { pieces[pieceCount++] = piece; }
  void EndStep() { stepEnds[stepCount++] = pieceCount; }

  std::array<Piece, kPiecesPerField * kMaxFieldDefinitions> pieces;
  std::size_t pieceCount = 0;
  // Where each step's pieces end.
  std::array<std::size_t, kStepsPerField * kMaxFieldDefinitions> stepEnds;
  std::size_t stepCount = 0;
  // The bytes of each piece for the record being written.
  std::array<std::string_view, kPiecesPerField * kMaxFieldDefinitions> bytes;
};

}  // namespace

void WriteRecord(ChannelNumber channel, std::string_view recordLine,
                 const FieldTable& table) {
  RecordLayout(table).Write(channel, recordLine);
}

void ConvertMessages(std::string_view sourceName, std::string_view outputName,
                     const FieldTable& table) {
  const std::int64_t lines = CountLines(sourceName);
  Step([&] { return OpenForReading(sourceName, kSharedChannel); });
  // Replaces an existing file: the output holds only what this run writes.
  Step([&] { return OpenForWriting(outputName, kOutputChannel); });
  RecordLayout records(table);
  bool expectRecord = true;
  bool captionPending = true;
  std::string_view line;
  for (std::int64_t i = 0; i < lines; ++i) {
    if (!ReadNextLine(kSharedChannel, &line) || line.empty()) {
      continue;
    }
    if (expectRecord) {
      expectRecord = false;
      records.Write(kOutputChannel, line);
      continue;
    }
    const std::string_view body = TrimTrailingBlanks(line);
    if (IsSeparator(body)) {
      expectRecord = true;
      captionPending = true;
      Step([&] { return WriteLine(kOutputChannel, body); });
    } else {
      if (captionPending) {
        Step([] { return WriteLine(kOutputChannel, kContentCaption); });
        captionPending = false;
      }
      Step([&] { return WriteLine(kOutputChannel, body); });
    }
  }
  Step([] { return CloseChannel(kOutputChannel); });
  Step([] { return CloseChannel(kSharedChannel); });
}

}  // namespace tagstamp
