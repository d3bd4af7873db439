// The companions' reading of a settings file: once, through the block
// reader, with the converter's one settings reader.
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

// Reads the settings file open on `fd` once, by the line rules `ends` gives
// (tagstamp's, or with an LF alone ending a line too), with ReadSettings:
// *table is filled as the converter fills it, and the observer is told of
// each line's verdict (kLost for a line too large for the memory there is).
SettingsFileRead ReadSettingsFile(int fd, LineEnds ends, FieldTable* table,
                                  const SettingsLineObserver& observer);

}  // namespace tagstamp
