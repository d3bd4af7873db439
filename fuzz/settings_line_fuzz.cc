// The handling of settings lines: every line of the input goes into one table,
// so the table also fills up. Whatever the bytes, an accepted definition has
// a label, a start and a length that can be used, and a flag the line gave.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/require.h"
#include "settings/field_table.h"
#include "settings/load_settings.h"

namespace tagstamp {
namespace {

void CheckLine(std::string_view line, FieldTable* table) {
  const std::int64_t before = table->count;
  const LineVerdict verdict = HandleSettingsLine(line, table);
  Require(table->count == before + (verdict == LineVerdict::kDefinition),
          "one entry is added exactly when the line is a definition");
  Require(table->count <= kMaxFieldDefinitions, "the table holds at most 50");
  if (verdict != LineVerdict::kDefinition) {
    return;
  }
  const FieldDefinition& added =
      table->entries[static_cast<std::size_t>(table->count - 1)];
  Require(!added.label.empty(), "the label is not empty");
  Require(added.label.front() != ' ' && added.label.back() != ' ',
          "the label is trimmed");
  Require(line.find(added.label) != std::string_view::npos,
          "the label comes from the line");
  Require(added.start >= 1 && added.length >= 1,
          "start and length are at least 1");
  // The flag part holds no blank and the line's own trailing blanks go
  // first, so the flag is the last byte before them: Y or N, in either case.
  const std::size_t last = line.find_last_not_of(' ');
  Require(last != std::string_view::npos, "a definition is not blank");
  const char flag = line[last];
  Require(flag == 'Y' || flag == 'y' || flag == 'N' || flag == 'n',
          "the flag is Y or N");
  Require(added.newLine == (flag == 'Y' || flag == 'y'),
          "the flag is the one the line gave");
  Require(line[last - 1] == ',', "the flag part is the one byte");
}

}  // namespace
}  // namespace tagstamp

// Lines are split at LF, as a test of one line at a time; CR stays in them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tagstamp;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  FieldTable table;
  std::size_t at = 0;
  while (at <= input.size()) {
    const std::size_t end = std::min(input.find('\n', at), input.size());
    CheckLine(input.substr(at, end - at), &table);
    at = end + 1;
  }
  return 0;
}
