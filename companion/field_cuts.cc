/*
 * Tests both edges of each table field against one record, widens an edge that splits a character
 * to that whole character, and reports each character once.
 */
#include "companion/field_cuts.h"

#include <set>

namespace tagstamp {
namespace {

bool IsContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::vector<FieldCut> FieldCuts(std::string_view record,
                                const FieldTable& table) {
  std::vector<FieldCut> cuts;
  std::set<std::size_t> said;
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    const FieldDefinition& field = table.entries[j];
    const auto from = static_cast<std::uint64_t>(field.start - 1);
    // A field that starts at or past the record's end has no bytes here, so it cuts nothing.
    if (from >= record.size()) {
      continue;
    }
    const std::uint64_t end = from + static_cast<std::uint64_t>(field.length);
    const std::size_t to =
        end < record.size() ? static_cast<std::size_t>(end) : record.size();
    for (const std::size_t edge : {static_cast<std::size_t>(from), to}) {
      // `to` is one past the field's last byte, so a continuation byte there means the character
      // runs on beyond the field.
      if (edge >= record.size() || !IsContinuation(record[edge])) {
        continue;
      }
      std::size_t first = edge;
      while (first > 0 && IsContinuation(record[first])) {
        --first;
      }
      std::size_t last = edge;
      while (last + 1 < record.size() && IsContinuation(record[last + 1])) {
        ++last;
      }
      // With E2 82 AC at offsets 2 to 4, a field ending before offset 3 and one starting there
      // both reach first = 2; the earlier is kept, as columns 3 to 5.
      if (said.insert(first).second) {
        cuts.push_back(FieldCut{j, static_cast<std::int64_t>(first + 1),
                                static_cast<std::int64_t>(last + 1)});
      }
    }
  }
  return cuts;
}

}  // namespace tagstamp
