// The three file names of the run, taken from the command line and kept only
// when their files can be opened.
#pragma once

#include <string>
#include <string_view>

#include "settings/load_settings.h"

namespace tagstamp {

inline constexpr std::string_view kCreatedOutputLine =
    "Creating File for Output";

struct RunFiles {
  // Empty until the named file is found readable.
  std::string sourceName;
  std::string outputName;
  std::string settingsName{kDefaultSettingsName};
  // The first command-line name, the source that was asked for, whether or
  // not it was found; the source error line names it.
  std::string soughtSourceName;
};

// The command text as the program's arguments give it: joined by one blank.
std::string JoinArguments(int argc, const char* const* argv);

// Fills *files from the command text: blanks at both ends removed, cut at a
// CR or NUL, upper-cased (a to z only), split at the first two blanks (the
// third name runs to the end), each name probed in turn. A missing output
// file is created holding one line, "Creating File for Output"; an existing
// one is never written here. Prints nothing.
void ResolveRunFiles(std::string_view commandText, RunFiles* files);

}  // namespace tagstamp
