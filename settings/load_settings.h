// Reading the settings file into the FieldTable. Each line is a definition
// 'label,start,length,flag', a comment (';'), a section line ('['), or
// something that is ignored without a word.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string_view>

#include "settings/field_table.h"
#include "textfile/line.h"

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
  // The line could not be read: memory ran out for it, or the read failed.
  // It is passed over, as the converter passes it over.
  kLost,
};

// Handles one line as read: a valid definition is appended to *table while
// it has room. Storing the label may throw std::bad_alloc, and *table is then
// as it was.
LineVerdict HandleSettingsLine(std::string_view line, FieldTable* table);

// Told of each line handled: its 1-based number, its bytes, and the verdict.
using SettingsLineObserver = std::function<void(
    std::int64_t number, std::string_view line, LineVerdict verdict)>;

// What the settings reader reads from: `Next` gives the next line, lost or
// not, and false once there is none; `RunStep` runs the handling of one line
// as the reading program runs a step, so that running out of memory while a
// label is stored leaves the line's verdict as kOutOfMemory and the reading
// goes on. A template rather than an interface, so that each program's
// reading is inlined.
template <typename Lines>
concept SettingsLines = requires(Lines& lines, Line* line, void (*step)()) {
  { lines.Next(line) } -> std::same_as<bool>;
  lines.RunStep(step);
};

// The one settings reader: every line of `lines` handled by
// HandleSettingsLine into *table, which starts empty, the verdict on each
// told to `observe(number, text, verdict)`; a lost line is not handled and
// gets kLost. Gives the number of lines read.
template <SettingsLines Lines, typename Observer>
std::int64_t ReadSettings(Lines& lines, FieldTable* table,
                          const Observer& observe) {
  table->count = 0;
  std::int64_t count = 0;
  Line line;
  while (lines.Next(&line)) {
    ++count;
    LineVerdict verdict = LineVerdict::kLost;
    if (!line.lost) {
      verdict = LineVerdict::kOutOfMemory;
      lines.RunStep([&] { verdict = HandleSettingsLine(line.text, table); });
    }
    observe(line.number, line.text, verdict);
  }
  return count;
}

// The converter's loading: counts the lines of the settings file and reads
// as many through the shared channel with ReadSettings, filling *table;
// *settingsLoaded becomes true once a file of at least one line has been
// opened, even when no line is valid. LastError is 0 on return.
void LoadSettings(std::string_view settingsName, FieldTable* table,
                  bool* settingsLoaded);

}  // namespace tagstamp
