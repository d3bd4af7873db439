#include "convert/convert_messages.h"

#include <cstdint>

#include "base/error.h"
#include "convert/record_layout.h"
#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr ChannelNumber kOutputChannel = 2;

}  // namespace

// Every line passes through the channel calls made here: flattened, they are
// inlined into this loop whole, rather than left to the inliner's estimate
// of their size, which a small change elsewhere can tip.
[[gnu::flatten]] void ConvertMessages(std::string_view sourceName,
                                      std::string_view outputName,
                                      const FieldTable& table) {
  const std::int64_t lines = CountLines(sourceName);
  Step([&] { return OpenForReading(sourceName, kSharedChannel); });
  // Replaces an existing file: the output holds only what this run writes.
  Step([&] { return OpenForWriting(outputName, kOutputChannel); });
  const RecordLayout records(table);
  MessageSplitter messages;
  bool captionPending = true;
  for (std::int64_t i = 0; i < lines; ++i) {
    // A line's steps are its read and the writes it makes, and none of them
    // can run out of memory; the break is looked for once, before the read,
    // so one that comes while a line is written is carried out before the
    // next line is read.
    CheckBreak();
    Line line;
    const ErrorCode read = ReadLine(kSharedChannel, &line.text);
    // A line that could not be read is not handled at all, whatever the
    // failure: the splitter passes it over as lost.
    line.lost = Failed(read);
    std::string_view text;
    const LineRole role = messages.Next(line, &text);
    if (role == LineRole::kLost) {
      Record(read);
      continue;
    }
    if (role == LineRole::kDropped) {
      continue;
    }
    if (role == LineRole::kRecord) {
      records.Write(kOutputChannel, text);
      continue;
    }
    if (role == LineRole::kSeparator) {
      captionPending = true;
    } else if (captionPending) {
      Record(WriteLine(kOutputChannel, kContentCaption));
      captionPending = false;
    }
    Record(WriteLine(kOutputChannel, text));
  }
  Step([] { return CloseChannel(kOutputChannel); });
  Step([] { return CloseChannel(kSharedChannel); });
}

}  // namespace tagstamp
