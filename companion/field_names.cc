/*
 * Makes labels unique by trying numbered suffixes against a set of upper-cased names.
 */
#include "companion/field_names.h"

#include <set>

#include "textfile/text.h"

namespace tagstamp {

std::vector<std::string> UniqueFieldNames(
    std::span<const std::string> labels,
    std::span<const std::string_view> columns) {
  std::set<std::string> taken;
  for (const std::string_view column : columns) {
    taken.insert(UpperCase(column));
  }
  std::vector<std::string> names;
  for (const std::string& label : labels) {
    std::string name = label;
    // Suffixed names count as taken too: labels a, A, a_2 become a, A_2, a_2_2.
    for (int n = 2; taken.count(UpperCase(name)) != 0; ++n) {
      name = label + "_" + std::to_string(n);
    }
    taken.insert(UpperCase(name));
    names.push_back(name);
  }
  return names;
}

}  // namespace tagstamp
