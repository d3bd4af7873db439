// The companions' reading of a settings file: once, through the block
// reader, each line handled as the converter's loader handles it.
#pragma once

#include <cstdint>

#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "stream/block_reader.h"
#include "textfile/line_scan.h"

namespace tagstamp {

// What reading a settings file for a companion found.
struct SettingsFileRead {
  // Lines read: 0 when the file holds none, which the converter takes as a
  // file that is not there.
  std::int64_t lines = 0;
  // The errno of a read that was refused, which ends the reading.
  int readError = 0;
  LineEndNotes lineEnds;
};

// The companions' reading of a settings file, open on `fd`: once, by the
// line rules `ends` gives (tagstamp's, or with an LF alone ending a line
// too), each line handed to HandleSettingsLine as LoadSettings hands it, and
// the observer told of each verdict. *table starts empty.
SettingsFileRead ReadSettingsFile(int fd, LineEnds ends, FieldTable* table,
                                  const SettingsLineObserver& observer);

}  // namespace tagstamp
