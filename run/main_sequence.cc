#include "run/main_sequence.h"

#include "base/error.h"
#include "convert/convert_messages.h"
#include "run/break.h"
#include "run/console.h"
#include "run/run_files.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"
#include "textfile/channel.h"
#include "textfile/os_file.h"

namespace tagstamp {

void RunConverter(std::string_view commandText) {
  // Before any file is opened, so that none can take the console's number.
  KeepStandardDescriptorsOpen();
  InstallBreakHandling();

  RunFiles files;
  FieldTable table;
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
    Step([&] {
      return WriteConsoleLine({kSettingsErrorText, files.settingsName});
    });
  }
  Step(CloseAllChannels);
}

}  // namespace tagstamp
