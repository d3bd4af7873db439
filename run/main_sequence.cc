/*
 * Answers a lone --help or --version, or carries one conversion from the command text to the
 * closing of the channels. In RunConverter the names found by ResolveRunFiles and the table filled
 * by LoadSettings meet in ConvertMessages, with the work run through Step so that a failure does
 * not end the run. The order matters: the names must be known before the settings can be read, and
 * missing settings are reported ahead of a missing source.
 */
#include "run/main_sequence.h"

#include "base/error.h"
#include "convert/convert_messages.h"
#include "run/break.h"
#include "run/console.h"
#include "run/run_files.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "textfile/answer.h"
#include "textfile/channel.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

constexpr std::string_view kProgram = "tagstamp";
constexpr std::string_view kUsage =
    "Usage: tagstamp SOURCE OUTPUT [SETTINGS]\n"
    "Converts the messages of SOURCE into the labelled file OUTPUT: each\n"
    "record line cut into fields as the settings file says (default\n"
    "TAGSTAMP.INI in the current directory), each body copied under the\n"
    "caption 'Message content:-'. The names are parted by blanks and\n"
    "upper-cased; a missing OUTPUT is created first. Lines end in CR LF.\n"
    "\n"
    "Nothing is printed when all goes well, one line when the settings or the\n"
    "source cannot be found; the exit status is always 0.\n"
    "\n"
    "tagstamp-check explains a settings file and what a source says of it;\n"
    "tagstamp-export writes the messages as JSON Lines or CSV.\n"
    "See man tagstamp, man tagstamp-check and man tagstamp-export.\n";

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv) {
  // argv[1] is there to read with exactly one argument; a second one makes it a conversion, even
  // after --help.
  if (argc != 2) {
    return std::nullopt;
  }
  const std::string_view only = argv[1];
  if (only == "--help") {
    return WriteAnswer(kProgram, kUsage);
  }
  if (only == "--version") {
    return WriteVersion(kProgram);
  }
  return std::nullopt;
}

void RunConverter(std::string_view commandText) {
  // Before any file is opened, so that none can take the console's number.
  KeepStandardDescriptorsOpen();
  InstallBreakHandling();

  RunFiles files;
  FieldTable table;
  // Stays false unless the settings file has lines and opens; a file of rejected lines still sets
  // it, with an empty table.
  bool settingsLoaded = false;
  Step([&] { ResolveRunFiles(commandText, &files); });
  Step([&] { LoadSettings(files.settingsName, &table, &settingsLoaded); });

  if (settingsLoaded) {
    Step(ClearLastError);
    if (!files.sourceName.empty()) {
      Step([&] { ConvertMessages(files.sourceName, files.outputName, table); });
    } else {
      Step([&] {
        return WriteConsoleLine({kSourceErrorText, files.soughtSourceName});
      });
    }
  } else {
    // A third name that was not found is reported as TAGSTAMP.INI, since settingsName then still
    // holds its default.
    Step([&] {
      return WriteConsoleLine({kSettingsErrorText, files.settingsName});
    });
  }
  Step(CloseAllChannels);
}

}  // namespace tagstamp
