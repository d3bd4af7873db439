// The checker's three forms of one report: text for a terminal, one JSON
// document for scripts, one self-contained HTML page for a browser. Each
// only draws the model; the same report gives the same bytes in each.
#pragma once

#include <string>
#include <string_view>

#include "check/report.h"
#include "companion/decode.h"

namespace tagstamp {

std::string TextReport(const Report& report, Decoder* decoder);
std::string JsonReport(const Report& report, Decoder* decoder);
std::string HtmlReport(const Report& report, Decoder* decoder);

// The bytes of a record as the converter writes its fields, with its line
// ends: the converter's own RecordLayout, laid out in a string.
std::string ConvertedRecord(std::string_view record, const FieldTable& table);

}  // namespace tagstamp
