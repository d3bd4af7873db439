#include "convert/convert_messages.h"

#include <cstdint>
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
  return line.substr(0, kSeparatorLine.size()) == kSeparatorLine;
}

}  // namespace

void WriteRecord(std::string_view recordLine, const FieldTable& table) {
  for (std::int64_t j = 0; j < table.count; ++j) {
    const FieldDefinition& field = table.entries[static_cast<std::size_t>(j)];
    Step([&] {
      return WriteField(field,
                        Substring(recordLine, field.start, field.length));
    });
    if (j + 1 < table.count) {
      if (table.entries[static_cast<std::size_t>(j + 1)].newLine) {
        Step([] { return WriteLine(kOutputChannel, {}); });
      } else {
        Step([] { return WriteText(kOutputChannel, kFieldGap); });
      }
    } else {
      Step([] { return WriteLine(kOutputChannel, {}); });
    }
  }
}

void ConvertMessages(std::string_view sourceName, std::string_view outputName,
                     const FieldTable& table) {
  const std::int64_t lines = CountLines(sourceName);
  Step([&] { return OpenForReading(sourceName, kReadChannel); });
  // Replaces an existing file: the output holds only what this run writes.
  Step([&] { return OpenForWriting(outputName, kOutputChannel); });
  bool expectRecord = true;
  bool captionPending = true;
  std::string line;
  for (std::int64_t i = 0; i < lines; ++i) {
    if (!ReadNextLine(kReadChannel, &line) || line.empty()) {
      continue;
    }
    if (expectRecord) {
      expectRecord = false;
      WriteRecord(line, table);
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
