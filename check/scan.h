// The checker's one pass over a source: every record line, read by the
// converter's own line and message rules with the companions' message
// reader, counted column by column and field by field, and what the counts
// say, grouped by cause.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check/report.h"
#include "companion/decode.h"
#include "settings/field_table.h"
#include "textfile/line_scan.h"

namespace tagstamp {

// The columns counted for a layout that ends at `lastColumn`: 256 more than
// it, and at most 65,536, so that memory stays flat whatever the file.
std::int64_t CountedColumns(std::uint64_t lastColumn);

// Reads the source on `fd` once, `blockSize` bytes at a time, and gives what
// it says of the layout in `table`; its findings are added to *findings.
// `columns`, when not 0, is how many columns to count instead of those the
// layout asks for.
SourceReport ScanSource(const std::string& name, int fd,
                        const FieldTable& table, LineEnds ends,
                        Decoder* decoder, std::size_t blockSize,
                        std::vector<Finding>* findings,
                        std::int64_t columns = 0);

// The last column that any field of the table takes.
std::uint64_t LayoutEnd(const FieldTable& table);

}  // namespace tagstamp
