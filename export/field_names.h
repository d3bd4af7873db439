// The names of the fields in the exporter's output, made from the labels.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagstamp {

// Each label (UTF-8) as a name of its own: a label that meets a name taken
// already, without regard to the case of its ASCII letters, gets "_2", "_3"
// and on, as DuckDB and SQLite take column names without regard to case. In
// CSV, where the labels stand beside the message's own columns, file, line,
// body and separator are taken from the start, and so is each of
// `alsoTaken`, the run's other columns.
std::vector<std::string> UniqueFieldNames(
    std::span<const std::string> labels, bool besideMessageColumns,
    std::span<const std::string_view> alsoTaken = {});

}  // namespace tagstamp
