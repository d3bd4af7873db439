// tagstamp-check's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/command_line.h"
#include "companion/program.h"

namespace tagstamp {

enum class CheckFormat : std::uint8_t { kText, kJson, kHtml };

struct CheckOptions : FileOptions {
  // The sources as typed ("-" is standard input): at most one for a check,
  // any number for a proposal (standard input when none). The settings file
  // is TAGSTAMP.INI when none is named.
  std::vector<std::string> sources;
  CheckFormat format = CheckFormat::kText;
  bool samples = true;
  // A settings file proposed from the sources' columns, instead of a check.
  bool propose = false;
};

// The options of the command line (argv[0] the program's name); the exit
// status instead when the run ends here (--help, --version, a usage error).
std::optional<int> ReadCheckOptions(const Program& program, int argc,
                                    char** argv, CheckOptions* options);

}  // namespace tagstamp
