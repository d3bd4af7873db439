/*
 * Builds the per-line report on a settings file while the shared reader fills the field table.
 * ReadVerdicts records each line as the reader calls back, then goes over the finished table to
 * see which labels the exporter renames. MarkBeyondFirstRecord adds to that same report, so it has
 * to run after ReadVerdicts. Definition numbers count from 1, and table entries from 0.
 */
#include "check/verdicts.h"

#include <algorithm>
#include <span>
#include <vector>

#include "companion/field_names.h"
#include "companion/wording.h"
#include "stream/settings_file.h"
#include "textfile/os_file.h"

namespace tagstamp {

bool ReadVerdicts(int fd, LineEnds ends, SettingsReport* report,
                  std::string* why) {
  FieldTable& table = report->table;
  TypeAnnotations annotations;
  const SettingsFileRead read = ReadSettingsFile(
      fd, ends, &table,
      [&](std::int64_t number, std::string_view text, LineVerdict verdict) {
        SettingsLineReport line;
        line.number = number;
        line.text = std::string(text);
        line.verdict = verdict;
        const std::size_t said = annotations.Verdicts().size();
        annotations.See(number, text, verdict);
        // Only a list that has grown holds a verdict on this line; otherwise back() would be an
        // earlier line's.
        if (annotations.Verdicts().size() > said) {
          line.annotation = annotations.Verdicts().back();
          if (line.annotation->kind == AnnotationVerdict::Kind::kTypes) {
            line.typeText = TypeText(annotations
                                         .Fields()[static_cast<std::size_t>(
                                             line.annotation->definition - 1)]
                                         .type);
          }
        }
        if (verdict == LineVerdict::kDefinition) {
          // This relies on the reader adding the definition before it calls back: the new entry is
          // then the last one, and table.count is its number.
          const auto index = static_cast<std::size_t>(table.count - 1);
          const FieldDefinition& field = table.entries[index];
          line.definition = table.count;
          const std::uint64_t last = LastColumnOf(field);
          for (std::size_t j = 0; j < index; ++j) {
            const FieldDefinition& earlier = table.entries[j];
            // Column ranges include both ends, so 1 to 8 and 8 to 10 overlap, but 1 to 8 and 9 to
            // 10 do not. Only the earliest overlapping definition is kept.
            if (static_cast<std::uint64_t>(field.start) <=
                    LastColumnOf(earlier) &&
                static_cast<std::uint64_t>(earlier.start) <= last) {
              line.overlapsDefinition = static_cast<std::int64_t>(j) + 1;
              break;
            }
          }
          report->definitionLines.push_back(number);
        } else if (verdict != LineVerdict::kComment &&
                   verdict != LineVerdict::kSection &&
                   verdict != LineVerdict::kEmpty) {
          ++report->ignored;
        }
        report->lines.push_back(std::move(line));
      });
  report->lineEnds = read.lineEnds;
  report->types.assign(annotations.Fields().begin(),
                       annotations.Fields().end());
  report->declaresTypes = annotations.AnyDeclared();
  // The report is filled before this test, so a false return still leaves the lines seen so far in
  // it.
  if (const std::optional<std::string> unusable = UnusableSettings(read)) {
    *why = *unusable;
    return false;
  }
  // A label that the exporter has to rename, as it takes names without
  // regard to case: the first label it meets is the one it keeps.
  std::vector<std::string> labels;
  for (std::int64_t j = 0; j < table.count; ++j) {
    labels.push_back(table.entries[static_cast<std::size_t>(j)].label);
  }
  const std::vector<std::string> names = UniqueFieldNames(labels);
  for (SettingsLineReport& line : report->lines) {
    const std::int64_t j = line.definition - 1;
    if (j < 0 || names[static_cast<std::size_t>(j)] ==
                     labels[static_cast<std::size_t>(j)]) {
      continue;
    }
    line.exportedAs = names[static_cast<std::size_t>(j)];
    // With the labels "Id" and "ID", the second gets sameLabelAs 1. If no earlier label matches,
    // the line keeps exportedAs alone.
    for (std::int64_t k = 0; k < j; ++k) {
      if (UpperCase(labels[static_cast<std::size_t>(k)]) ==
          UpperCase(labels[static_cast<std::size_t>(j)])) {
        line.sameLabelAs = k + 1;
        break;
      }
    }
  }
  return true;
}

void MarkBeyondFirstRecord(const SourceReport& source, SettingsReport* report) {
  if (source.records == 0) {
    return;
  }
  for (SettingsLineReport& line : report->lines) {
    if (line.definition > 0 &&
        report->table.entries[static_cast<std::size_t>(line.definition - 1)]
                .start > source.first.length) {
      line.beyondFirstRecord = true;
    }
  }
}

}  // namespace tagstamp
