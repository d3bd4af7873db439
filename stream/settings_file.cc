#include "stream/settings_file.h"

#include <new>

namespace tagstamp {

SettingsFileRead ReadSettingsFile(int fd, LineEnds ends, FieldTable* table,
                                  const SettingsLineObserver& observer) {
  table->count = 0;
  SettingsFileRead read;
  BlockLineReader lines(fd, kReadBlockSize, ends);
  for (;;) {
    Line line;
    const Assembly step = lines.Next(&line);
    if (step == Assembly::kEnd) {
      break;
    }
    if (step == Assembly::kRefill) {
      if (const int error = lines.Refill(); error != 0) {
        read.readError = error;
        break;
      }
      continue;
    }
    ++read.lines;
    LineVerdict verdict = LineVerdict::kOutOfMemory;
    if (!line.lost) {
      try {
        verdict = HandleSettingsLine(line.text, table);
      } catch (const std::bad_alloc&) {
        // The label could not be stored: the line is passed over as one
        // that is ignored, as the converter passes it over.
      }
    }
    if (observer) {
      observer(line.number, line.text, verdict);
    }
  }
  read.lineEnds = lines.Notes();
  return read;
}

}  // namespace tagstamp
