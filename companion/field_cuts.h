// Where the fields of a record cut a UTF-8 character in two: a field's first
// or last column falls inside a character. Columns are bytes, as tagstamp
// cuts them, so a field can; both companions say so rather than blame the
// bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "settings/field_table.h"

namespace tagstamp {

struct FieldCut {
  // The field (0-based entry of the table) that makes the cut first; the
  // next field, which starts inside the same character, makes the same cut.
  std::size_t field = 0;
  // The 1-based columns of the character that is cut.
  std::int64_t firstColumn = 0;
  std::int64_t lastColumn = 0;
};

// The cuts in `record`, which the caller has found valid UTF-8 as a whole,
// each once, in the order of the fields. A field's bytes are whole
// characters unless one of its edges falls on a continuation byte, so the
// edges are all that is looked at.
std::vector<FieldCut> FieldCuts(std::string_view record,
                                const FieldTable& table);

}  // namespace tagstamp
