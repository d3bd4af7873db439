#include "check/report.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "check/render.h"
#include "convert/record_layout.h"

namespace tagstamp {

void AddPlace(Finding* finding, const std::string& file, std::int64_t line,
              std::int64_t column) {
  ++finding->count;
  if (finding->places.size() < kPlacesKept) {
    finding->places.push_back(Place{file, line, column});
  }
}

bool Report::HasProblem() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& finding) { return finding.problem; });
}

std::string UnusedColumns(const FieldTable& table, std::int64_t* count) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (std::int64_t j = 0; j < table.count; ++j) {
    const FieldDefinition& field = table.entries[static_cast<std::size_t>(j)];
    spans.emplace_back(static_cast<std::uint64_t>(field.start),
                       LastColumnOf(field));
  }
  std::sort(spans.begin(), spans.end());
  std::string list;
  *count = 0;
  std::uint64_t next = 1;
  for (const auto& [start, last] : spans) {
    if (start > next) {
      list += list.empty() ? "" : ", ";
      list += std::to_string(next);
      if (start - 1 > next) {
        list += " to " + std::to_string(start - 1);
      }
      *count += static_cast<std::int64_t>(start - next);
    }
    next = std::max(next, last + 1);
  }
  return list;
}

std::string ConvertedRecord(std::string_view record, const FieldTable& table) {
  const RecordLayout layout(table);
  std::string bytes(layout.Size(record), '\0');
  bytes.resize(static_cast<std::size_t>(layout.LayOut(record, bytes.data()) -
                                        bytes.data()));
  return bytes;
}

}  // namespace tagstamp
