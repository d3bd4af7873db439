// The verdict on each line of a settings file, from the converter's own
// HandleSettingsLine, with what may be wrong with a definition it keeps.
#pragma once

#include <cstdint>
#include <string>

#include "check/report.h"
#include "textfile/line_scan.h"

namespace tagstamp {

// Reads the settings file on `fd` by the line rules `ends` gives into
// *report; false, with the reason in *why, when it cannot be read or holds
// no line (the converter then says it is missing).
bool ReadVerdicts(int fd, LineEnds ends, SettingsReport* report,
                  std::string* why);

// Marks each definition whose field begins beyond the source's first record
// line.
void MarkBeyondFirstRecord(const SourceReport& source, SettingsReport* report);

}  // namespace tagstamp
