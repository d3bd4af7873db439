// The verdict on each line of a settings file, from the converter's own
// HandleSettingsLine, with what may be wrong with a definition it keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "check/report.h"
#include "textfile/line_scan.h"

namespace tagstamp {

// Why a line that is ignored is ignored, in words; empty for a line that is
// taken or passed over as a comment, a section line or an empty line.
const char* ReasonFor(LineVerdict verdict);

// What a line is in words: "definition N" (its number among those kept),
// "comment", "section line", "empty line", or "ignored: " and the reason.
std::string VerdictText(const SettingsLineReport& line);

// Reads the settings file on `fd` by the line rules `ends` gives; false,
// with the reason in *why, when it cannot be read.
bool ReadVerdicts(int fd, LineEnds ends, SettingsReport* report,
                  std::string* why);

// The warning on each definition whose field begins beyond the source's
// first record line.
void WarnBeyondFirstRecord(const SourceReport& source, SettingsReport* report);

}  // namespace tagstamp
