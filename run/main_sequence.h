// The run, in order: break handling, the file names, the settings, then the
// conversion or one error line, and every channel closed at the end.
#pragma once

#include <optional>
#include <string_view>

namespace tagstamp {

inline constexpr std::string_view kSettingsErrorText =
    "ERROR:  Could not find INI file ";
inline constexpr std::string_view kSourceErrorText =
    "ERROR:  Could not find Source file ";

// The answer when the whole command line is exactly --help or exactly
// --version (one argument, looked at before the arguments are joined): the
// exit status once the usage or the version is written, 1 when standard
// output cannot be written. Nothing for any other command line, which is a
// conversion's command line (a file named --help is reached as ./--help).
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv);

// Runs one conversion for the command text (the arguments joined by blanks).
// Every failure is recorded and passed over; the caller's exit status is 0.
void RunConverter(std::string_view commandText);

}  // namespace tagstamp
