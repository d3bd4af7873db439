// The checker's one pass over its sources: every record line, read by the
// converter's own line and message rules, counted column by column (the
// kinds of byte, one byte that recurs, words that run on into the next
// column), field by field (reach, what each value is made of, the smallest
// and largest), and judged against the file's own column profile, so that
// each bad record is named by its line whatever their share. The bytes of
// the first records are kept until the profile is known, and only the first
// places of each cause after that, so memory stays flat.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "check/layout_view.h"
#include "check/report.h"
#include "companion/decode.h"
#include "settings/field_table.h"
#include "textfile/byte_search.h"
#include "textfile/line_scan.h"
#include "types/annotations.h"

namespace tagstamp {

class SourceScan {
 public:
  // Counts `columns` columns for the layout `table` (empty for a proposal),
  // whose view is `view`; `decoder` is the sources' code page. The byte
  // search is the programs' one, and the vectors count columns and pass
  // body lines in the lanes `lanes` lets them; tests scan with each and
  // require the same report. With `types`, the values of each field whose
  // type is not text are read as it, over every record.
  SourceScan(const FieldTable& table, const LayoutView& view, Decoder* decoder,
             byte_search::Search search = byte_search::kSearch,
             std::span<const FieldType> types = {},
             Lanes lanes = Lanes::kWidest);
  ~SourceScan();
  SourceScan(const SourceScan&) = delete;
  SourceScan& operator=(const SourceScan&) = delete;

  // Reads one source on `fd` once, `blockSize` bytes at a time, by the line
  // rules `ends` gives; `name` is the file read, for places. Several sources
  // make one report. *notes gets what its line ends said. False, with the
  // errno in *error, when a read was refused (what came before counts).
  bool Read(const std::string& name, int fd, LineEnds ends,
            std::size_t blockSize, LineEndNotes* notes, int* error);

  // The report over all records read, and the findings that only the
  // records themselves give (their places), added to *findings.
  SourceReport Finish(std::vector<Finding>* findings);

  class Counts;

 private:
  std::unique_ptr<Counts> counts;
  Lanes lanes;
};

}  // namespace tagstamp
