#include "settings/load_settings.h"

#include <limits>
#include <new>

#include "base/error.h"
#include "textfile/file_helpers.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

constexpr std::string_view kComma = ",";
constexpr char kDoubleQuote = '"';

// Cuts text at its first comma into *part and *rest. The comma must have at
// least one character before it and at least one after.
LineVerdict CutAtComma(std::string_view text, std::string_view* part,
                       std::string_view* rest) {
  const std::int64_t p = FindText(kComma, text, 1);
  if (p == 0) {
    return LineVerdict::kMissingComma;
  }
  if (p < 2 || p >= static_cast<std::int64_t>(text.size())) {
    return LineVerdict::kEmptyPart;
  }
  const auto at = static_cast<std::size_t>(p);
  *part = text.substr(0, at - 1);
  *rest = text.substr(at);
  return LineVerdict::kDefinition;
}

bool AllDigits(std::string_view text) {
  for (const char byte : text) {
    if (byte < '0' || byte > '9') {
      return false;
    }
  }
  return true;
}

// The decimal value of a string of digits, held at the largest 64-bit value
// when it would go beyond it.
std::int64_t DigitValue(std::string_view digits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (const char byte : digits) {
    const int digit = byte - '0';
    if (value > (kMax - digit) / 10) {
      return kMax;
    }
    value = value * 10 + digit;
  }
  return value;
}

std::string_view Unquote(std::string_view label) {
  if (!label.empty() && label.front() == kDoubleQuote) {
    label.remove_prefix(1);
  }
  if (!label.empty() && label.back() == kDoubleQuote) {
    label.remove_suffix(1);
  }
  return TrimBlanks(label);
}

}  // namespace

LineVerdict HandleSettingsLine(std::string_view line, FieldTable* table) {
  const std::string_view text = TrimBlanks(line);
  if (!text.empty() && text.front() == ';') {
    return LineVerdict::kComment;
  }
  if (!text.empty() && text.front() == '[') {
    return LineVerdict::kSection;
  }
  if (text.empty()) {
    return LineVerdict::kEmpty;
  }
  std::string_view label;
  std::string_view startText;
  std::string_view lengthText;
  std::string_view rest;
  if (const LineVerdict cut = CutAtComma(text, &label, &rest);
      cut != LineVerdict::kDefinition) {
    return cut;
  }
  if (const LineVerdict cut = CutAtComma(rest, &startText, &rest);
      cut != LineVerdict::kDefinition) {
    return cut;
  }
  if (const LineVerdict cut = CutAtComma(rest, &lengthText, &rest);
      cut != LineVerdict::kDefinition) {
    return cut;
  }
  // The blank test looks at the flag part before any trimming, so that
  // 'Name,1,10, Y' is not taken.
  if (FindText(std::string_view(&kBlank, 1), rest, 1) > 0) {
    return LineVerdict::kBlankInFlag;
  }
  label = Unquote(TrimBlanks(label));
  startText = TrimBlanks(startText);
  lengthText = TrimBlanks(lengthText);
  // The flag text upper-cased is "Y" or "N" only when it is one byte long,
  // so only that byte is ever upper-cased.
  const std::string_view flagText = TrimBlanks(rest);
  const char flag =
      flagText.size() == 1 ? UpperCaseByte(flagText.front()) : '\0';

  if (!AllDigits(startText) || !AllDigits(lengthText)) {
    return LineVerdict::kBadNumber;
  }
  const std::int64_t start = DigitValue(startText);
  const std::int64_t length = DigitValue(lengthText);
  if (start < 1 || length < 1) {
    return LineVerdict::kBadNumber;
  }
  if (label.empty()) {
    return LineVerdict::kEmptyLabel;
  }
  if (flag != 'Y' && flag != 'N') {
    return LineVerdict::kBadFlag;
  }
  if (table->count >= kMaxFieldDefinitions) {
    return LineVerdict::kTableFull;
  }
  FieldDefinition& entry =
      table->entries[static_cast<std::size_t>(table->count)];
  entry.label = label;
  entry.start = start;
  entry.length = length;
  entry.newLine = flag == 'Y';
  ++table->count;
  return LineVerdict::kDefinition;
}

namespace {

// The settings file's lines, as many as were counted, read through the
// shared channel a step at a time; a line whose read failed is lost.
class ChannelLines {
 public:
  explicit ChannelLines(std::int64_t counted) : left(counted) {}

  bool Next(Line* line) {
    if (left == 0) {
      return false;
    }
    --left;
    line->number = ++number;
    line->text = {};
    line->lost = !ReadNextLine(kSharedChannel, &line->text);
    return true;
  }

  template <typename Action>
  void RunStep(Action&& action) {
    Step(action);
  }

 private:
  std::int64_t left;
  std::int64_t number = 0;
};

}  // namespace

void LoadSettings(std::string_view settingsName, FieldTable* table,
                  bool* settingsLoaded) {
  table->count = 0;
  const std::int64_t lines = CountLines(settingsName);
  if (lines > 0) {
    Step([&] { return OpenForReading(settingsName, kSharedChannel); });
    if (!Failed(LastError())) {
      *settingsLoaded = true;
      ChannelLines read(lines);
      ReadSettings(read, table,
                   [](std::int64_t, std::string_view, LineVerdict) {});
      Step([] { return CloseChannel(kSharedChannel); });
    }
  }
  ClearLastError();
}

}  // namespace tagstamp
