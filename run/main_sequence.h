// The run, in order: break handling, the file names, the settings, then the
// conversion or one error line, and every channel closed at the end.
#pragma once

#include <string_view>

namespace tagstamp {

inline constexpr std::string_view kSettingsErrorText =
    "ERROR:  Could not find INI file ";
inline constexpr std::string_view kSourceErrorText =
    "ERROR:  Could not find Source file ";

// Runs one conversion for the command text (the arguments joined by blanks).
// Every failure is recorded and passed over; the caller's exit status is 0.
void RunConverter(std::string_view commandText);

}  // namespace tagstamp
