#include "convert/convert_messages.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"
#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr ChannelNumber kOutputChannel = 2;
constexpr std::string_view kFieldGap = "  ";

// One labelled field: a failure drops the rest of it.
ErrorCode WriteField(const FieldDefinition& field, std::string_view value) {
  RETURN_IF_FAILED(WriteText(kOutputChannel, field.label));
  RETURN_IF_FAILED(WriteText(kOutputChannel, std::string_view(&kBlank, 1)));
  return WriteText(kOutputChannel, value);
}

bool IsSeparator(std::string_view line) {
  // Most lines fail on their first byte, which is cheaper to ask first.
  return !line.empty() && line.front() == kSeparatorLine.front() &&
         line.substr(0, kSeparatorLine.size()) == kSeparatorLine;
}

// Writes record lines as labelled fields. What goes in front of each field's
// value is made once: the line end or the two blanks that the field's flag
// asks for (nothing before the first field), its label and one blank.
class RecordWriter {
 public:
  explicit RecordWriter(const FieldTable& table) : table_(table) {
    for (std::int64_t j = 0; j < table.count; ++j) {
      const FieldDefinition& field = Entry(j);
      std::string& head = heads_[Index(j)];
      if (j > 0) {
        head.append(field.newLine ? kLineEnd : kFieldGap);
      }
      head.append(field.label);
      head.push_back(kBlank);
    }
  }

  void Write(std::string_view recordLine) {
    if (table_.count == 0) {
      return;
    }
    std::size_t used = 0;
    for (std::int64_t j = 0; j < table_.count; ++j) {
      const FieldDefinition& field = Entry(j);
      pieces_[used++] = heads_[Index(j)];
      pieces_[used++] = Substring(recordLine, field.start, field.length);
    }
    pieces_[used++] = kLineEnd;
    // Most records fit in the room the output buffer has left; nothing can
    // fail then, and the record goes in at once. The rest are written a step
    // at a time, so that a failure drops just what the step it hits drops.
    bool written = false;
    Step([&] {
      written =
          WriteIfBuffered(kOutputChannel, std::span(pieces_.data(), used));
    });
    if (written) {
      return;
    }
    for (std::int64_t j = 0; j < table_.count; ++j) {
      const FieldDefinition& field = Entry(j);
      const std::string_view value = pieces_[Index(2 * j + 1)];
      Step([&] { return WriteField(field, value); });
      if (j + 1 < table_.count) {
        if (Entry(j + 1).newLine) {
          Step([] { return WriteLine(kOutputChannel, {}); });
        } else {
          Step([] { return WriteText(kOutputChannel, kFieldGap); });
        }
      } else {
        Step([] { return WriteLine(kOutputChannel, {}); });
      }
    }
  }

 private:
  static std::size_t Index(std::int64_t j) {
    return static_cast<std::size_t>(j);
  }
  const FieldDefinition& Entry(std::int64_t j) const {
    return table_.entries[Index(j)];
  }

  const FieldTable& table_;
  std::array<std::string, kMaxFieldDefinitions> heads_;
  // Each field's head and value, then the line end: the record in pieces.
  std::array<std::string_view, 2 * kMaxFieldDefinitions + 1> pieces_;
};

}  // namespace

void WriteRecord(std::string_view recordLine, const FieldTable& table) {
  RecordWriter(table).Write(recordLine);
}

void ConvertMessages(std::string_view sourceName, std::string_view outputName,
                     const FieldTable& table) {
  const std::int64_t lines = CountLines(sourceName);
  Step([&] { return OpenForReading(sourceName, kReadChannel); });
  // Replaces an existing file: the output holds only what this run writes.
  Step([&] { return OpenForWriting(outputName, kOutputChannel); });
  RecordWriter records(table);
  bool expectRecord = true;
  bool captionPending = true;
  std::string_view line;
  for (std::int64_t i = 0; i < lines; ++i) {
    if (!ReadNextLine(kReadChannel, &line) || line.empty()) {
      continue;
    }
    if (expectRecord) {
      expectRecord = false;
      records.Write(line);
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
  Step([] { return CloseChannel(kReadChannel); });
}

}  // namespace tagstamp
