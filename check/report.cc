/*
 * Turns the findings model into what its callers need: a script name for each cause, an exit
 * status, counts of problems and notes, and the bytes a record becomes under a field table. Status
 * and the two counts are worked out from the findings on each call, so they follow the list as it
 * grows.
 */
#include "check/report.h"

#include <algorithm>

#include "check/render.h"
#include "convert/record_layout.h"

namespace tagstamp {

void Finding::AddPlace(const std::string& in, std::int64_t line,
                       std::int64_t column) {
  ++count;
  // The count has already gone up, so it may pass the places kept: 250 calls leave a count of 250
  // and 100 places.
  if (places.size() < kPlacesKept) {
    places.push_back(Place{in, line, column, {}});
  }
}

const char* CauseName(Cause cause) {
  switch (cause) {
    case Cause::kLfLineEnds:
      return "lf-line-ends";
    case Cause::kMixedLineEnds:
      return "mixed-line-ends";
    case Cause::kIgnoredLines:
      return "ignored-lines";
    case Cause::kBadTypeLines:
      return "bad-type-lines";
    case Cause::kValuesNotOfType:
      return "values-not-of-type";
    case Cause::kTypeNoteLines:
      return "type-note-lines";
    case Cause::kSourceUnreadable:
      return "source-unreadable";
    case Cause::kNoRecords:
      return "no-records";
    case Cause::kLineTooLarge:
      return "line-too-large";
    case Cause::kShiftedRecords:
      return "shifted-records";
    case Cause::kUnfitRecords:
      return "unfit-records";
    case Cause::kBoundaryMisplaced:
      return "boundary-misplaced";
    case Cause::kUnclaimedBytes:
      return "unclaimed-bytes";
    case Cause::kBytesPastLayout:
      return "bytes-past-layout";
    case Cause::kFieldCutsCharacter:
      return "field-cuts-character";
    case Cause::kRemarkPastLayout:
      return "remark-past-layout";
    case Cause::kTruncatedLastMessage:
      return "truncated-last-message";
    case Cause::kOddValues:
      return "odd-values";
    case Cause::kUnusedColumns:
      return "unused-columns";
    case Cause::kFieldTailBlank:
      return "field-tail-blank";
    case Cause::kFieldAlwaysBlank:
      return "field-always-blank";
    case Cause::kFieldBeyondRecords:
      return "field-beyond-records";
    case Cause::kShortRecords:
      return "short-records";
    case Cause::kControlBytes:
      return "control-bytes";
    case Cause::kNotText:
      return "not-text";
  }
  // Reached only by a value outside the enumeration: every cause has its case, and with no default
  // a compiler can warn when a new one lacks its name.
  return "";
}

int Report::Status() const {
  int status = 0;
  for (const Finding& finding : findings) {
    // Outranks every other finding wherever it stands in the list, whatever its problem flag; a
    // status of 1 must wait for the loop's end.
    if (finding.cause == Cause::kSourceUnreadable) {
      return 2;
    }
    if (finding.problem) {
      status = 1;
    }
  }
  return status;
}

std::int64_t Report::Problems() const {
  return std::count_if(findings.begin(), findings.end(),
                       [](const Finding& finding) { return finding.problem; });
}

std::int64_t Report::Notes() const {
  return static_cast<std::int64_t>(findings.size()) - Problems();
}

std::string ConvertedRecord(std::string_view record, const FieldTable& table) {
  const RecordLayout layout(table);
  // Size has to cover all that LayOut writes; the pointer LayOut returns marks the end of the
  // bytes used, and the rest is cut off.
  std::string bytes(layout.Size(record), '\0');
  bytes.resize(static_cast<std::size_t>(layout.LayOut(record, bytes.data()) -
                                        bytes.data()));
  return bytes;
}

}  // namespace tagstamp
