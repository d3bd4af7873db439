// tagstamp-export's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/program.h"
#include "textfile/line_scan.h"

namespace tagstamp {

enum class ExportFormat : std::uint8_t { kJsonLines, kCsv };

struct ExportOptions {
  // The settings file; the default is found in any case of its letters, a
  // name given is used as it is.
  std::string settings;
  bool settingsGiven = false;
  ExportFormat format = ExportFormat::kJsonLines;
  std::string encoding = "UTF-8";
  // Empty: standard output.
  std::string output;
  LineEnds lineEnds = LineEnds::kAtReturn;
  bool keepBlanks = false;
  // "-" is standard input; none given is standard input alone.
  std::vector<std::string> sources;
};

// The options of the command line (argv[0] the program's name); the exit
// status instead when the run ends here (--help, --version, a usage error).
std::optional<int> ReadExportOptions(const Program& program, int argc,
                                     char** argv, ExportOptions* options);

}  // namespace tagstamp
