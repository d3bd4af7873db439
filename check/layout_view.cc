/*
 * Measures the field table and derives the view from it. ViewOf works in a needed order: it clips
 * fields to the counted columns and tallies them, sorts the spans, then finds rows, boundaries and
 * gaps from the tally and the sorted spans.
 */
#include "check/layout_view.h"

#include <algorithm>

namespace tagstamp {

std::uint64_t LayoutEnd(const FieldTable& table) {
  std::uint64_t end = 0;
  for (std::int64_t j = 0; j < table.count; ++j) {
    end =
        std::max(end, LastColumnOf(table.entries[static_cast<std::size_t>(j)]));
  }
  return end;
}

std::int64_t CountedColumns(std::uint64_t lastColumn) {
  constexpr std::uint64_t kMost = 65536;
  // Capping before the addition keeps a huge lastColumn from wrapping round. 100 gives 356, and
  // 65,400 gives 65,536.
  return static_cast<std::int64_t>(
      std::min(kMost, std::min(lastColumn, kMost) + 256));
}

bool LayoutView::IsBoundary(std::int64_t after) const {
  // Relies on ViewOf leaving the boundaries sorted.
  return std::binary_search(boundaries.begin(), boundaries.end(), after);
}

std::int64_t LayoutView::Width(std::int64_t longest) const {
  return std::min(columns, std::max(longest, end));
}

LayoutView ViewOf(const FieldTable& table, std::int64_t columns) {
  LayoutView view;
  view.columns = columns;
  view.end = static_cast<std::int64_t>(std::min<std::uint64_t>(
      LayoutEnd(table), static_cast<std::uint64_t>(columns)));
  view.taken.assign(static_cast<std::size_t>(columns), 0);
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    const FieldDefinition& field = table.entries[j];
    // Spans can therefore be fewer than entries, which is why each keeps its table index.
    if (field.start > columns) {
      continue;
    }
    FieldSpan span;
    span.field = j;
    span.first = field.start;
    span.last = static_cast<std::int64_t>(std::min<std::uint64_t>(
        LastColumnOf(field), static_cast<std::uint64_t>(columns)));
    for (std::int64_t c = span.first; c <= span.last; ++c) {
      auto& count = view.taken[static_cast<std::size_t>(c - 1)];
      // Stops at 255, since wrapping to 0 would make a taken column look free.
      count = static_cast<std::uint8_t>(std::min(count + 1, 255));
    }
    view.spans.push_back(span);
  }
  std::stable_sort(
      view.spans.begin(), view.spans.end(),
      [](const FieldSpan& a, const FieldSpan& b) { return a.first < b.first; });
  // Each field on the first row where it covers no other.
  std::vector<std::int64_t> rowEnds;
  for (FieldSpan& span : view.spans) {
    for (std::int64_t c = span.first; c <= span.last && !span.overlaps; ++c) {
      span.overlaps = view.taken[static_cast<std::size_t>(c - 1)] > 1;
    }
    std::size_t row = 0;
    // Takes the first row that ends before this span. Spans 1-10, 5-8 and 9-12 get rows 0, 1 and
    // 1.
    while (row < rowEnds.size() && rowEnds[row] >= span.first) {
      ++row;
    }
    if (row == rowEnds.size()) {
      rowEnds.push_back(0);
    }
    rowEnds[row] = span.last;
    span.row = row;
  }
  view.rows = rowEnds.size();
  for (const FieldSpan& span : view.spans) {
    for (const std::int64_t after : {span.first - 1, span.last}) {
      // Within the layout, and not inside another field.
      if (after < 1 || after >= view.end ||
          (view.Taken(after) && view.Taken(after + 1) &&
           std::any_of(view.spans.begin(), view.spans.end(),
                       [&](const FieldSpan& other) {
                         return other.first <= after && after < other.last;
                       }))) {
        continue;
      }
      view.boundaries.push_back(after);
    }
  }
  // Adjoining fields such as 1-5 and 6-10 both yield 5, and std::unique drops only neighbouring
  // duplicates.
  std::sort(view.boundaries.begin(), view.boundaries.end());
  view.boundaries.erase(
      std::unique(view.boundaries.begin(), view.boundaries.end()),
      view.boundaries.end());
  for (std::int64_t c = 1; c <= view.end;) {
    if (view.Taken(c)) {
      ++c;
      continue;
    }
    ColumnGap gap;
    gap.first = c;
    while (c <= view.end && !view.Taken(c)) {
      ++c;
    }
    gap.last = c - 1;
    for (const FieldSpan& span : view.spans) {
      // If several fields end here, the last in span order wins; for fieldAfter the first does.
      if (span.last == gap.first - 1) {
        gap.fieldBefore = static_cast<std::int64_t>(span.field);
      }
      if (span.first == gap.last + 1 && gap.fieldAfter < 0) {
        gap.fieldAfter = static_cast<std::int64_t>(span.field);
      }
    }
    view.gaps.push_back(gap);
  }
  return view;
}

}  // namespace tagstamp
