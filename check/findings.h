// What the checker finds, each cause a function over the model: the settings
// file's verdicts, what a file's line ends say, and what the column counts
// say of the layout (the evidence at each boundary, boundaries the data puts
// elsewhere, columns and fields that every record leaves blank). The scan
// gives the causes that need the records themselves (their places). The
// words of each are in wording.h.
#pragma once

#include <string>
#include <vector>

#include "check/layout_view.h"
#include "check/report.h"

namespace tagstamp {

// The settings lines that tagstamp ignores.
void FindIgnoredLines(const SettingsReport& settings,
                      std::vector<Finding>* findings);

// The ";@" lines that the exporter refuses (a problem), and those that are
// no type and stay comments (a note).
void FindTypeLines(const SettingsReport& settings,
                   std::vector<Finding>* findings);

// What the line ends of a file read say: its lines end in LF alone (it is
// one line to tagstamp), or it keeps LFs inside lines. `lineFeeds`, from
// the scan of a source, holds each LF as a place; for the settings file it
// is made from the notes alone.
void FindLineEnds(const std::string& name, const LineEndNotes& notes,
                  std::vector<Finding>* findings);

// The one kind of byte (a ByteKind) that nearly all records that fill a
// column hold there, or -1.
int OneKindOf(const ColumnReport& column);
// Whether a column is one recurring byte of punctuation (the / of a date,
// the : of a time), which belongs to the value around it.
bool IsConstantPunctuation(const ColumnReport& column);

// Whether the share of records that fill the columns says that one field's
// values end after `column` and the next one's begin, inside the run of
// columns [first, last] that records fill: values that end at varying
// columns (the share falls, or stays over letters) give way to a field that
// more records fill, or a right-aligned value that is not letters begins
// (the share drops, then rises back column after column within
// kRiseWithin columns).
bool ValuesPartAfter(const SourceReport& source, std::int64_t column,
                     std::int64_t first, std::int64_t last);

// The evidence for and against a boundary after column `after` (1-based,
// below the columns counted).
Evidence EvidenceAt(const SourceReport& source, std::int64_t after);

// The evidence at each boundary of the layout and at the columns near them,
// and the findings the column counts give.
void FindLayout(const SourceReport& source, const LayoutView& view,
                const FieldTable& table,
                std::vector<BoundaryReport>* boundaries,
                std::vector<Finding>* findings);

// The findings as they are told: problems first, those of line ends first
// among them, then notes; each kind in the order of Cause, and in the
// order found within a kind.
void OrderFindings(std::vector<Finding>* findings);

}  // namespace tagstamp
