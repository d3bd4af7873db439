// The names of the fields in the exporter's output, made from the labels:
// the exporter writes them, and the checker warns of a label they change.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagstamp {

// Each label (UTF-8) as a name of its own: a label that meets a name taken
// already, without regard to the case of its ASCII letters, gets "_2", "_3"
// and on, as DuckDB and SQLite take column names without regard to case.
// The names of `columns`, which the labels stand beside (the message's own
// columns in CSV), are taken from the start.
std::vector<std::string> UniqueFieldNames(
    std::span<const std::string> labels,
    std::span<const std::string_view> columns = {});

}  // namespace tagstamp
