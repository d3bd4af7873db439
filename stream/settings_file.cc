#include "stream/settings_file.h"

#include <new>

namespace tagstamp {
namespace {

// The lines of the block reader, until the data ends or a read is refused.
class BlockLines {
 public:
  BlockLines(int fd, LineEnds ends) : reader(fd, kReadBlockSize, ends) {}

  bool Next(Line* line) {
    for (;;) {
      const Assembly got = reader.Next(line);
      if (got == Assembly::kLine) {
        return true;
      }
      if (got == Assembly::kEnd) {
        return false;
      }
      if (const int error = reader.Refill(); error != 0) {
        readError = error;
        return false;
      }
    }
  }

  // The companions carry on after a label that memory could not hold, as
  // the converter does.
  template <typename Action>
  void RunStep(Action&& action) {
    try {
      action();
    } catch (const std::bad_alloc&) {
    }
  }

  int ReadError() const { return readError; }
  LineEndNotes Notes() const { return reader.Notes(); }

 private:
  BlockLineReader reader;
  int readError = 0;
};

}  // namespace

SettingsFileRead ReadSettingsFile(int fd, LineEnds ends, FieldTable* table,
                                  const SettingsLineObserver& observer) {
  BlockLines lines(fd, ends);
  SettingsFileRead read;
  read.lines = ReadSettings(
      lines, table,
      [&](std::int64_t number, std::string_view text, LineVerdict verdict) {
        if (observer) {
          observer(number, text, verdict);
        }
      });
  read.readError = lines.ReadError();
  read.lineEnds = lines.Notes();
  return read;
}

}  // namespace tagstamp
