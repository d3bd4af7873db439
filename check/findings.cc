/*
 * Turns counts already gathered from a source's columns and fields, and verdicts on a settings
 * file's lines, into findings appended to a vector the caller owns. Column shares feed OneKindOf
 * and ValuesPartAfter, EvidenceAt packs their answers into bits for the edge between two
 * neighbouring columns, and FindLayout weighs those bits against the layout's own boundaries.
 * FindLineEnds may rewrite a finding that is already in the vector, so whatever adds mixed line
 * end findings has to run before it. OrderFindings sorts the finished vector and belongs last.
 */
#include "check/findings.h"

#include <algorithm>
#include <cstdlib>

namespace tagstamp {
namespace {

// A zero or negative total gives 0 instead of a division by zero, so an empty count fails every
// "at least this share" test with a positive threshold.
double ShareOf(std::int64_t n, std::int64_t of) {
  return of > 0 ? static_cast<double>(n) / static_cast<double>(of) : 0;
}

bool IsConstant(const ColumnReport& column) { return column.constant != 0; }

// The order matters: digits followed by letters do not match, so FindLayout still takes that
// change as evidence.
bool IsLetterThenDigit(int left, int right) {
  return left == static_cast<int>(ByteKind::kLetter) &&
         right == static_cast<int>(ByteKind::kDigit);
}

}  // namespace

// Returns the index into kinds, which callers compare with a ByteKind cast to int, or -1 when the
// column is blank or no kind reaches kOneKindShare. The share is taken of the filled records, so a
// sparsely filled column can still be of one kind.
int OneKindOf(const ColumnReport& column) {
  const std::int64_t filled = column.Filled();
  for (std::size_t k = 0; k < kByteKinds; ++k) {
    if (filled > 0 && ShareOf(column.kinds[k], filled) >= kOneKindShare) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

bool IsConstantPunctuation(const ColumnReport& column) {
  return column.constant != 0 &&
         OneKindOf(column) == static_cast<int>(ByteKind::kPunctuation);
}

// Tells from the filled shares around column whether values end there, within the range first to
// last. The last column must not lie beyond source.Columns(), because at() does no range check,
// whereas fill() answers 0 outside the source.
bool ValuesPartAfter(const SourceReport& source, std::int64_t column,
                     std::int64_t first, std::int64_t last) {
  const auto at = [&](std::int64_t c) -> const ColumnReport& {
    return source.columns[static_cast<std::size_t>(c - 1)];
  };
  const auto fill = [&](std::int64_t c) {
    return c >= 1 && c <= source.Columns()
               ? ShareOf(at(c).Filled(), source.records)
               : 0.0;
  };
  constexpr int kLetter = static_cast<int>(ByteKind::kLetter);
  // The first column has no left neighbour, so it is compared with a full share of 1: any blank in
  // it counts as a fall.
  const double before = column > first ? fill(column - 1) : 1;
  const double here = fill(column);
  const double next = fill(column + 1);
  if (next - here >= kEdgeStep &&
      (here < before || (here == before && OneKindOf(at(column)) == kLetter))) {
    // The tail of values of varying length: the share falls, or stays where
    // letters end at varying columns. Inside a right-aligned number it stays
    // or rises instead.
    return true;
  }
  if (here - next >= kEdgeStep && column + 1 <= last &&
      OneKindOf(at(column + 1)) != kLetter) {
    // A right-aligned value, of at most kRiseWithin columns: the share
    // rises column after column back to where it was.
    double previous = next;
    // With shares 1.0 here, then 0.2, 0.5 and 1.0, the rise is complete at the third column after
    // the edge. With 0.2, 0.5, 0.3 the share drops again and the answer is no. The target lies a
    // fifth of kEdgeStep below the old share, so a few blank records don't spoil the match.
    for (std::int64_t c = column + 2; c <= std::min(last, column + kRiseWithin);
         ++c) {
      const double filled = fill(c);
      if (filled < previous) {
        return false;
      }
      if (filled >= here - kEdgeStep / 5) {
        return true;
      }
      previous = filled;
    }
  }
  return false;
}

void FindIgnoredLines(const SettingsReport& settings,
                      std::vector<Finding>* findings) {
  if (settings.ignored == 0) {
    return;
  }
  Finding finding;
  finding.cause = Cause::kIgnoredLines;
  finding.problem = true;
  finding.file = settings.name;
  for (const SettingsLineReport& line : settings.lines) {
    if (line.definition == 0 && line.verdict != LineVerdict::kComment &&
        line.verdict != LineVerdict::kSection &&
        line.verdict != LineVerdict::kEmpty) {
      finding.AddPlace(settings.name, line.number, 0);
    }
  }
  findings->push_back(std::move(finding));
}

// Gathers annotated lines into at most two findings, one for problems and one for notes. AddPlace
// raises the count, so a finding that met no line is not pushed.
void FindTypeLines(const SettingsReport& settings,
                   std::vector<Finding>* findings) {
  Finding refused;
  refused.cause = Cause::kBadTypeLines;
  refused.problem = true;
  refused.file = settings.name;
  Finding notes;
  notes.cause = Cause::kTypeNoteLines;
  notes.file = settings.name;
  for (const SettingsLineReport& line : settings.lines) {
    if (!line.annotation) {
      continue;
    }
    if (line.annotation->kind == AnnotationVerdict::Kind::kProblem) {
      refused.AddPlace(settings.name, line.number, 0);
    } else if (line.annotation->kind == AnnotationVerdict::Kind::kNote) {
      notes.AddPlace(settings.name, line.number, 0);
    }
  }
  for (Finding* finding : {&refused, &notes}) {
    if (finding->count > 0) {
      findings->push_back(std::move(*finding));
    }
  }
}

void FindLineEnds(const std::string& name, const LineEndNotes& notes,
                  std::vector<Finding>* findings) {
  if (notes.lineFeeds == 0) {
    return;
  }
  // A finding for the same file is reused, keeping its count and places, so one file does not get
  // two findings about mixed line ends.
  auto scanned =
      std::find_if(findings->begin(), findings->end(), [&](const Finding& f) {
        return f.cause == Cause::kMixedLineEnds && f.file == name;
      });
  if (scanned == findings->end()) {
    Finding finding;
    finding.cause = Cause::kMixedLineEnds;
    finding.problem = true;
    finding.file = name;
    finding.count = notes.lineFeeds;
    finding.places.push_back(Place{name, notes.firstLineFeedLine, 0, {}});
    findings->push_back(std::move(finding));
    // push_back may reallocate the vector and invalidate the iterator, so it is taken anew from
    // the end.
    scanned = findings->end() - 1;
  }
  if (!notes.sawCarriageReturn) {
    // The whole file is one line to tagstamp: its LFs are not places.
    scanned->cause = Cause::kLfLineEnds;
    scanned->count = 1;
    scanned->places.clear();
  }
}

// Returns a set of bits for the edge between columns after and after + 1. Both columns must exist
// and there must be records, otherwise no bit is set.
Evidence EvidenceAt(const SourceReport& source, std::int64_t after) {
  if (after < 1 || after >= source.Columns() || source.records == 0) {
    return 0;
  }
  const ColumnReport& left =
      source.columns[static_cast<std::size_t>(after - 1)];
  const ColumnReport& right = source.columns[static_cast<std::size_t>(after)];
  const std::int64_t records = source.records;
  const double filledLeft = ShareOf(left.Filled(), records);
  const double filledRight = ShareOf(right.Filled(), records);
  const double blank = 1 - kNearlyEveryShare;
  Evidence evidence = 0;
  // One side has to be nearly blank and the other clearly filled, so the bit marks the rims of a
  // gutter and not the edges between its blank columns.
  if ((filledLeft <= blank && filledRight >= kEdgeStep) ||
      (filledRight <= blank && filledLeft >= kEdgeStep)) {
    evidence |= kGutter;
  }
  const int kindLeft = OneKindOf(left);
  const int kindRight = OneKindOf(right);
  // Both sides need a clear kind and at least half the records filled. A constant column never
  // gives this bit, whatever stands beside it.
  if (kindLeft >= 0 && kindRight >= 0 && kindLeft != kindRight &&
      filledLeft >= 0.5 && filledRight >= 0.5 && !IsConstant(left) &&
      !IsConstant(right)) {
    evidence |= kKindChange;
  }
  if (ValuesPartAfter(source, after, 1, source.Columns())) {
    evidence |= kValuesEnd;
  }
  // With 100 records, 60 filled on both sides and 57 of them running on, the shares are 0.6 and
  // 0.95. With 40 filled on both sides the bit stays off, however many run on.
  if (ShareOf(left.bothFilled, records) >= 0.5 &&
      ShareOf(left.runsOn, left.bothFilled) >= kRunsAcrossShare) {
    evidence |= kRunsAcross;
  }
  return evidence;
}

// Fills boundaries first, since the search for misplaced boundaries reads the evidence back from
// it, then appends findings on boundaries, unused columns and fields, in that order.
void FindLayout(const SourceReport& source, const LayoutView& view,
                const FieldTable& table,
                std::vector<BoundaryReport>* boundaries,
                std::vector<Finding>* findings) {
  const std::int64_t records = source.records;
  const std::int64_t width = view.Width(source.longest);
  const auto filled = [&](std::int64_t column) {
    return column >= 1 && column <= source.Columns()
               ? source.columns[static_cast<std::size_t>(column - 1)].Filled()
               : 0;
  };
  // The evidence at every column up to the layout's end.
  for (std::int64_t after = 1; after < std::min(width, source.Columns());
       ++after) {
    boundaries->push_back(BoundaryReport{after, EvidenceAt(source, after),
                                         view.IsBoundary(after)});
  }
  // Entry after - 1 holds the evidence for column after, which is true only if the caller passes
  // boundaries in empty.
  const auto evidenceAt = [&](std::int64_t after) -> Evidence {
    return after >= 1 && after <= static_cast<std::int64_t>(boundaries->size())
               ? (*boundaries)[static_cast<std::size_t>(after - 1)].evidence
               : 0;
  };
  // A boundary of the layout is misplaced when words or numbers run across
  // it and nothing speaks for it, while a column nearby that the layout
  // leaves alone has the evidence it lacks. A change from letters to digits
  // is no such evidence: codes are written so (AB1234).
  constexpr Evidence kFor = kGutter | kKindChange | kValuesEnd;
  for (const std::int64_t after : view.boundaries) {
    const Evidence here = evidenceAt(after);
    if ((here & kRunsAcross) == 0 || (here & kFor) != 0) {
      continue;
    }
    // Columns count from 1, so 0 stands for no candidate and also keeps the distance loop running.
    std::int64_t best = 0;
    Evidence bestEvidence = 0;
    // The nearest candidate wins, and at equal distance the lower column: for a boundary at 20,
    // column 18 is tried before 22.
    for (std::int64_t distance = 1; distance <= kNearbyColumns && best == 0;
         ++distance) {
      for (const std::int64_t other : {after - distance, after + distance}) {
        if (other < 1 || other >= view.end || view.IsBoundary(other) ||
            view.IsBoundary(other - 1) || view.IsBoundary(other + 1)) {
          continue;
        }
        Evidence there = evidenceAt(other);
        if ((there & kKindChange) != 0) {
          const int left =
              OneKindOf(source.columns[static_cast<std::size_t>(other - 1)]);
          const int right =
              OneKindOf(source.columns[static_cast<std::size_t>(other)]);
          if (IsLetterThenDigit(left, right)) {
            // Only this bit is cleared, so a candidate that also has a gutter or ending values
            // still qualifies.
            there = static_cast<Evidence>(there & ~kKindChange);
          }
        }
        if ((there & kFor) != 0 && (there & kRunsAcross) == 0) {
          best = other;
          bestEvidence = there;
          break;
        }
      }
    }
    if (best == 0) {
      continue;
    }
    Finding finding;
    finding.cause = Cause::kBoundaryMisplaced;
    finding.problem = true;
    finding.file = source.name;
    finding.firstColumn = after;
    finding.dataBoundary = best;
    finding.evidence = bestEvidence;
    // The index is valid because kRunsAcross, required above, is set only for an edge with a
    // column on both sides.
    finding.count = source.columns[static_cast<std::size_t>(after - 1)].runsOn;
    finding.records = records;
    for (const FieldSpan& span : view.spans) {
      // Takes the first field ending at the boundary and the first starting right after it. Either
      // stays unset where the boundary touches a gap.
      if (span.last == after && finding.field < 0) {
        finding.field = static_cast<std::int64_t>(span.field);
      } else if (span.first == after + 1 && finding.otherField < 0) {
        finding.otherField = static_cast<std::int64_t>(span.field);
      }
    }
    findings->push_back(std::move(finding));
  }
  // Columns that no field takes and every record leaves blank.
  std::string blankRuns;
  std::int64_t blankColumns = 0;
  for (const ColumnGap& gap : view.gaps) {
    // One filled column drops the whole gap. Columns beyond the scanned ones count as blank.
    bool blank = true;
    for (std::int64_t c = gap.first; c <= gap.last && blank; ++c) {
      blank = filled(c) == 0;
    }
    if (!blank) {
      continue;
    }
    // Blank gaps at 7 and at 12 to 14 give "7, 12 to 14" and a total of 4, reported as "columns 7,
    // 12 to 14". A lone blank column 7 reads "column 7".
    blankRuns += (blankRuns.empty() ? "" : ", ") + std::to_string(gap.first);
    if (gap.last > gap.first) {
      blankRuns += " to " + std::to_string(gap.last);
    }
    blankColumns += gap.last - gap.first + 1;
  }
  if (blankColumns > 0) {
    Finding finding;
    finding.cause = Cause::kUnusedColumns;
    finding.file = source.name;
    finding.count = blankColumns;
    finding.records = records;
    finding.reason = (blankColumns == 1 ? "column " : "columns ") + blankRuns;
    findings->push_back(std::move(finding));
  }
  // Definitions and field statistics are matched by index, so source.fields needs an entry for
  // every definition in the table.
  for (std::size_t j = 0; j < static_cast<std::size_t>(table.count); ++j) {
    const FieldDefinition& field = table.entries[j];
    const FieldReport& stats = source.fields[j];
    const auto about = [&](Cause cause, std::int64_t count) {
      Finding finding;
      finding.cause = cause;
      finding.file = source.name;
      finding.field = static_cast<std::int64_t>(j);
      finding.count = count;
      finding.records = records;
      return finding;
    };
    // A field that no record reaches is not called blank here; the next check reports it instead.
    if (stats.reach > 0 && stats.Blank() == stats.reach) {
      findings->push_back(about(Cause::kFieldAlwaysBlank, stats.reach));
    }
    // Of 100 records, a reach of 49 is reported with a count of 51, while a reach of 50 is not.
    if (records > 0 && 2 * stats.reach < records) {
      findings->push_back(
          about(Cause::kFieldBeyondRecords, records - stats.reach));
    }
    // The columns at the end of a field that every record leaves blank.
    const std::int64_t first = field.start;
    // The field's end is cut to the layout width while still unsigned, so a huge last column
    // cannot turn negative in the cast. It is then cut to the longest record and the scanned
    // columns.
    const std::int64_t last =
        std::min(static_cast<std::int64_t>(std::min<std::uint64_t>(
                     LastColumnOf(field), static_cast<std::uint64_t>(width))),
                 std::min(source.longest, source.Columns()));
    std::int64_t blankFrom = last + 1;
    // For a field from 10 to 15 with 13 to 15 blank, blankFrom moves from 16 down to 13 and the
    // count is 3. The field's first column is never taken into the tail.
    while (blankFrom - 1 > first && filled(blankFrom - 1) == 0) {
      --blankFrom;
    }
    if (blankFrom <= last && blankFrom > first) {
      Finding finding = about(Cause::kFieldTailBlank, 0);
      finding.count = last - blankFrom + 1;
      finding.firstColumn = blankFrom;
      finding.lastColumn = last;
      findings->push_back(std::move(finding));
    }
  }
}

// Puts line end findings first, then problems, then the rest. Within a rank the order of the Cause
// enumerators decides, so rearranging them changes the report. The stable sort keeps findings of
// equal rank and cause in the order they were added.
void OrderFindings(std::vector<Finding>* findings) {
  const auto rank = [](const Finding& finding) {
    if (finding.cause == Cause::kLfLineEnds ||
        finding.cause == Cause::kMixedLineEnds) {
      return 0;
    }
    return finding.problem ? 1 : 2;
  };
  std::stable_sort(findings->begin(), findings->end(),
                   [&](const Finding& a, const Finding& b) {
                     return rank(a) != rank(b) ? rank(a) < rank(b)
                                               : a.cause < b.cause;
                   });
}

}  // namespace tagstamp
