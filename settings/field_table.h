// The field definitions that cut a record line into labelled values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tagstamp {

inline constexpr std::int64_t kMaxFieldDefinitions = 50;

struct FieldDefinition {
  // Never empty; written in front of the field's value.
  std::string label;
  // The 1-based column where the field begins, and how many characters it
  // takes; both at least 1.
  std::int64_t start = 0;
  std::int64_t length = 0;
  // The field begins a new output line (flag "Y") rather than going on with
  // the current one ("N").
  bool newLine = false;
};

// The last column a field takes, exact for any start and length: both are
// below 2^63, so their sum fits in 64 unsigned bits.
constexpr std::uint64_t LastColumnOf(const FieldDefinition& field) {
  return static_cast<std::uint64_t>(field.start - 1) +
         static_cast<std::uint64_t>(field.length);
}

struct FieldTable {
  // Entries 1 to `count` are held in entries[0] to entries[count - 1], in the
  // order of their settings lines; the rest are never read.
  std::array<FieldDefinition, kMaxFieldDefinitions> entries;
  std::int64_t count = 0;
};

}  // namespace tagstamp
