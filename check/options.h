// tagstamp-check's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/program.h"
#include "textfile/line_scan.h"

namespace tagstamp {

enum class CheckFormat : std::uint8_t { kText, kJson, kHtml };

struct CheckOptions {
  // The names as typed: the settings file (TAGSTAMP.INI when none is
  // named) and the source, if any ("-" is standard input).
  std::string settings;
  bool settingsGiven = false;
  std::optional<std::string> source;
  std::string encoding = "UTF-8";
  LineEnds lineEnds = LineEnds::kAtReturn;
  CheckFormat format = CheckFormat::kText;
  // Empty: standard output.
  std::string output;
  bool samples = true;
  // A settings file proposed from the source's columns, instead of a check.
  bool propose = false;
};

// The options of the command line (argv[0] the program's name); the exit
// status instead when the run ends here (--help, --version, a usage error).
std::optional<int> ReadCheckOptions(const Program& program, int argc,
                                    char** argv, CheckOptions* options);

}  // namespace tagstamp
