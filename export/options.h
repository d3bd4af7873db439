// tagstamp-export's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/command_line.h"
#include "companion/program.h"
#include "export/schema.h"

namespace tagstamp {

// The table or view that --schema makes unless --table names another.
inline constexpr std::string_view kDefaultTable = "messages";

enum class ExportFormat : std::uint8_t { kJsonLines, kCsv };

struct ExportOptions : FileOptions {
  // The settings file is named in FileOptions: the default is found in any
  // case of its letters, a name given is used as it is.
  ExportFormat format = ExportFormat::kJsonLines;
  bool keepBlanks = false;
  // --output-dir: one output a source in this directory, with a manifest;
  // empty for one output (FileOptions' output).
  std::string outputDir;
  // --body=lines: with --output-dir and CSV, the body lines go to a table
  // of their own beside each output, and the messages' table has no body.
  bool bodyLines = false;
  // --summary: the summary on standard error at the end, also when it is
  // no terminal.
  bool summary = false;
  // --offset: each message's record line's byte offset in its source.
  bool offset = false;
  // The code pages of -e, a list parted by commas: a message that is not
  // text in one is read in the next.
  std::vector<std::string> codePages;
  // --no-types: every value is text, whatever the settings file declares.
  bool noTypes = false;
  // --problems: the values that do not fit their types, as JSON Lines;
  // empty for none.
  std::string problemsFile;
  // --on-problem=fail: the first value that does not fit its type stops the
  // run, rather than being written as null.
  bool failOnProblem = false;
  // -j: how many sources, or parts of a large file, are exported at once;
  // 0 for as many as there are cores.
  std::int64_t jobs = 0;
  // --part=K/N: only the K-th of N exact parts of one regular file (both 0
  // without), and --first-line: the number of its first line, when known
  // (0 when it is to be counted).
  std::int64_t part = 0;
  std::int64_t parts = 0;
  std::int64_t firstLine = 0;
  // --parts=N: the split points of N parts, as JSON, rather than an export;
  // 0 without.
  std::int64_t splitInto = 0;
  // -f was given, which a schema's engine may refuse.
  bool formatGiven = false;
  // --schema: what loads the export into this engine, written from the
  // settings file alone; the export's file it reads, and the table it
  // makes.
  std::optional<SchemaEngine> schema;
  std::string schemaData;
  std::string table = std::string(kDefaultTable);
  // "-" is standard input; none given is standard input alone.
  std::vector<std::string> sources;
};

// The options of the command line (argv[0] the program's name); the exit
// status instead when the run ends here (--help, --version, a usage error).
std::optional<int> ReadExportOptions(const Program& program, int argc,
                                     char** argv, ExportOptions* options);

}  // namespace tagstamp
