#include "textfile/file_helpers.h"

#include "base/error.h"

namespace tagstamp {

bool FileExists(std::string_view name) {
  // The probe's steps, each a Step because each looks for a break first.
  bool opened = false;
  Step(ClearLastError);
  Step([&] {
    RETURN_IF_FAILED(OpenForReading(name, kSharedChannel));
    opened = true;
    return ErrorCode::kNone;
  });
  Step(ClearLastError);
  Step([] { return CloseChannel(kSharedChannel); });
  return opened;
}

std::int64_t CountLines(std::string_view name) {
  Step([&] { return OpenForReading(name, kSharedChannel); });
  std::int64_t count = 0;
  // A failure already recorded, the open's own included, ends the count
  // before its first line.
  if (!Failed(LastError())) {
    Step([&] { return SkipLines(kSharedChannel, &count); });
  }
  Step([] { return CloseChannel(kSharedChannel); });
  ClearLastError();
  return count;
}

namespace {

template <typename Line>
bool ReadNextLineInto(ChannelNumber channel, Line* line) {
  bool read = false;
  Step([&] {
    RETURN_IF_FAILED(ReadLine(channel, line));
    read = true;
    return ErrorCode::kNone;
  });
  return read;
}

}  // namespace

bool ReadNextLine(ChannelNumber channel, std::string* line) {
  return ReadNextLineInto(channel, line);
}

bool ReadNextLine(ChannelNumber channel, std::string_view* line) {
  return ReadNextLineInto(channel, line);
}

}  // namespace tagstamp
