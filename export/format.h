// The two output formats' rules for a string: JSON (RFC 8259) and CSV
// (RFC 4180). Both take UTF-8.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tagstamp {

// Appends `text` as a JSON string, quotes included: '"' and '\' escaped, and
// the bytes below 32 as \n, \r, \t, \b, \f or \u00XX.
void AppendJsonString(std::string* out, std::string_view text);

// The same, for text known to be in a code page that leaves ASCII as it is,
// when every byte of it is ASCII that the format takes as it is: then the
// text is appended in one pass, and true; else nothing, and false.
bool AppendPlainJsonString(std::string* out, std::string_view text);
bool AppendPlainCsvField(std::string* out, std::string_view text);

// Appends `text`, known to be plain JSON (see IsPlainJson), between quotes,
// with one resize and one copy.
void AppendQuoted(std::string* out, std::string_view text);

// Whether every byte of `text` is ASCII that a JSON string, or a CSV field,
// takes as it is: then so is every part of it.
bool IsPlainJson(std::string_view text);
bool IsPlainCsv(std::string_view text);

// Each line as a JSON string, the strings parted by commas, when every byte
// of them is ASCII that a JSON string takes as it is: then in one pass over
// each line, and true; else nothing, and false.
bool AppendPlainJsonStrings(std::string* out,
                            std::span<const std::string_view> lines);

// Lines joined by LF as one CSV field, when every byte of them is ASCII and
// none is a double quote: then appended in one pass over each line (quoted
// when there are two lines or more, or one holds a comma or a line end), and
// true; else nothing, and false.
bool AppendPlainCsvLines(std::string* out,
                         std::span<const std::string_view> lines);

// Appends `text` as one CSV field: as it is, or between double quotes (its
// own doubled) when it holds a comma, a double quote, a CR or an LF.
void AppendCsvField(std::string* out, std::string_view text);

}  // namespace tagstamp
