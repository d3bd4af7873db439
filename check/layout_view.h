// The layout as the checker looks at it, computed once from the field table
// for the columns counted: which columns the fields take, where they meet
// (the boundaries), the runs of columns no field takes, which fields
// overlap, and each field's row in a drawing where no field covers another.
// The scan, the findings and the three forms all use this one view.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/field_table.h"

namespace tagstamp {

struct FieldSpan {
  // The 0-based entry of the table, its columns (1-based, inclusive; the
  // last at most the columns counted, when it begins within them), and its
  // row in the drawing (0 the top one).
  std::size_t field = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::size_t row = 0;
  // Another field takes one of its columns too.
  bool overlaps = false;
};

// A run of columns that no field takes, 1-based and inclusive, and the
// fields that end just before it and begin just after it (-1: none).
struct ColumnGap {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t fieldBefore = -1;
  std::int64_t fieldAfter = -1;
};

struct LayoutView {
  // The last column a field takes, at most the columns counted; and the
  // columns counted.
  std::int64_t end = 0;
  std::int64_t columns = 0;
  // For each column counted (0-based): how many fields take it.
  std::vector<std::uint8_t> taken;
  // The fields that begin within the columns counted, by first column.
  std::vector<FieldSpan> spans;
  std::size_t rows = 0;
  // The runs of columns before `end` that no field takes.
  std::vector<ColumnGap> gaps;
  // The boundaries the fields make, as the column they come after (1 to
  // end - 1), where a field begins or ends and no field takes both sides.
  std::vector<std::int64_t> boundaries;

  bool Taken(std::int64_t column) const {
    return column >= 1 && column <= columns &&
           taken[static_cast<std::size_t>(column - 1)] > 0;
  }
  bool IsBoundary(std::int64_t after) const;
  // The columns to draw for a source whose longest record is `longest`:
  // those of the records and those of the layout, up to the columns counted.
  std::int64_t Width(std::int64_t longest) const;
};

LayoutView ViewOf(const FieldTable& table, std::int64_t columns);

// The columns counted for a layout that ends at `lastColumn`: 256 more than
// it, and at most 65,536, so that memory stays flat whatever the file.
std::int64_t CountedColumns(std::uint64_t lastColumn);

// The last column that any field of the table takes.
std::uint64_t LayoutEnd(const FieldTable& table);

}  // namespace tagstamp
