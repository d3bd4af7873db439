#include "check/verdicts.h"

#include <algorithm>
#include <vector>

#include "companion/wording.h"
#include "stream/settings_file.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {}  // namespace

const char* ReasonFor(LineVerdict verdict) {
  switch (verdict) {
    case LineVerdict::kMissingComma:
      return "no comma where one is needed (label,start,length,flag)";
    case LineVerdict::kEmptyPart:
      return "an empty part (nothing before or after a comma)";
    case LineVerdict::kBlankInFlag:
      return "a blank in the flag part";
    case LineVerdict::kBadNumber:
      return "start or length is not a whole number of at least 1";
    case LineVerdict::kEmptyLabel:
      return "the label is empty once its quotes are removed";
    case LineVerdict::kBadFlag:
      return "the flag is neither Y nor N";
    case LineVerdict::kTableFull:
      return "the table is already full (50 definitions)";
    case LineVerdict::kOutOfMemory:
      return "no memory is left to store the label";
    case LineVerdict::kLost:
      return "the line is too large for the memory there is (tagstamp passes "
             "it over too)";
    default:
      return "";
  }
}

std::string VerdictText(const SettingsLineReport& line) {
  switch (line.verdict) {
    case LineVerdict::kDefinition:
      return "definition " + std::to_string(line.definition);
    case LineVerdict::kComment:
      return "comment";
    case LineVerdict::kSection:
      return "section line";
    case LineVerdict::kEmpty:
      return "empty line";
    default:
      return std::string("ignored: ") + ReasonFor(line.verdict);
  }
}

bool ReadVerdicts(int fd, LineEnds ends, SettingsReport* report,
                  std::string* why) {
  FieldTable& table = report->table;
  const SettingsFileRead read = ReadSettingsFile(
      fd, ends, &table,
      [&](std::int64_t number, std::string_view text, LineVerdict verdict) {
        SettingsLineReport line{number, std::string(text), verdict, 0, {}};
        if (verdict == LineVerdict::kDefinition) {
          const std::size_t index = static_cast<std::size_t>(table.count - 1);
          const FieldDefinition& field = table.entries[index];
          line.definition = table.count;
          const std::uint64_t last = LastColumnOf(field);
          for (std::size_t j = 0; j < index; ++j) {
            const FieldDefinition& earlier = table.entries[j];
            const std::uint64_t earlierLast = LastColumnOf(earlier);
            if (static_cast<std::uint64_t>(field.start) <= earlierLast &&
                static_cast<std::uint64_t>(earlier.start) <= last) {
              line.warnings.push_back(
                  "columns " +
                  std::to_string(std::max(field.start, earlier.start)) +
                  " to " + std::to_string(std::min(last, earlierLast)) +
                  " are also given to \"" + earlier.label + "\" (line " +
                  std::to_string(report->definitionLines[j]) + ")");
              break;
            }
          }
          for (std::size_t j = 0; j < index; ++j) {
            if (table.entries[j].label == field.label) {
              line.warnings.push_back(
                  "the label \"" + field.label + "\" is used on line " +
                  std::to_string(report->definitionLines[j]) + " too");
              break;
            }
          }
          report->definitionLines.push_back(number);
        } else if (*ReasonFor(verdict) != '\0') {
          ++report->ignored;
        }
        report->lines.push_back(std::move(line));
      });
  report->lineEnds = read.lineEnds;
  if (const std::optional<std::string> unusable = UnusableSettings(read)) {
    *why = *unusable;
    return false;
  }
  return true;
}

void WarnBeyondFirstRecord(const SourceReport& source, SettingsReport* report) {
  if (source.records == 0) {
    return;
  }
  const std::int64_t length = source.first.length;
  for (SettingsLineReport& line : report->lines) {
    if (line.definition == 0) {
      continue;
    }
    const FieldDefinition& field =
        report->table.entries[static_cast<std::size_t>(line.definition - 1)];
    if (field.start > length) {
      line.warnings.push_back(
          "starts at column " + std::to_string(field.start) +
          ", beyond the first record line of " + source.name + " (" +
          Counted(length, "column", "columns") +
          "), so its value there is empty");
    }
  }
}

}  // namespace tagstamp
