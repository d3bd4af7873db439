// Reading the settings file into the FieldTable. Each line is a definition
// 'label,start,length,flag', a comment (';'), a section line ('['), or
// something that is ignored without a word.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "settings/field_table.h"

namespace tagstamp {

// The settings file that is read when none is named.
inline constexpr std::string_view kDefaultSettingsName = "TAGSTAMP.INI";

// What one settings line gave, and if nothing, why. The loader ignores the
// reason; it is there so that a checker can explain the loader's choices.
enum class LineVerdict : std::uint8_t {
  kDefinition,
  kComment,
  kSection,
  kEmpty,
  // The label, start or length part has no comma after it.
  kMissingComma,
  // A comma at the very start of a part, or nothing after the last comma.
  kEmptyPart,
  kBlankInFlag,
  // Start or length is not a whole number of at least 1.
  kBadNumber,
  kEmptyLabel,
  kBadFlag,
  kTableFull,
  // No memory was left to store the label.
  kOutOfMemory,
};

// Handles one line as read: a valid definition is appended to *table while
// it has room. Storing the label may throw std::bad_alloc, and *table is then
// as it was.
LineVerdict HandleSettingsLine(std::string_view line, FieldTable* table);

// Told of each line handled: its 1-based number, its bytes, and the verdict.
using SettingsLineObserver = std::function<void(
    std::int64_t number, std::string_view line, LineVerdict verdict)>;

// Counts and reads the settings file, filling *table (which starts empty);
// *settingsLoaded becomes true once a file of at least one line has been
// opened, even when no line is valid. LastError is 0 on return. The observer,
// when given, hears the verdict on every line; the loading is the same.
void LoadSettings(std::string_view settingsName, FieldTable* table,
                  bool* settingsLoaded,
                  const SettingsLineObserver& observer = nullptr);

}  // namespace tagstamp
