// Byte-string operations shared by the command line, the settings and the
// conversion. A character is one byte, a blank is the space byte alone, and
// positions are 1-based.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tagstamp {

inline constexpr char kBlank = ' ';

// Only a to z change.
constexpr char UpperCaseByte(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A')
                                    : byte;
}
std::string UpperCase(std::string_view text);

// Remove blanks (space only; tabs stay) from the start, the end, or both.
std::string_view TrimLeadingBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
std::string_view TrimBlanks(std::string_view text);

// The 1-based position of the first occurrence of pattern in text at or after
// start, or 0 when there is none. An empty pattern is found at start itself
// whenever start is at most the length of text plus 1. Start must be at least
// 1; no caller passes less, and a smaller start finds nothing.
std::int64_t FindText(std::string_view pattern, std::string_view text,
                      std::int64_t start);

// The bytes from 1-based position start, length bytes long, cut short at the
// end of text; empty when start lies beyond the end. Start is at least 1 and
// length at least 0.
std::string_view Substring(std::string_view text, std::int64_t start,
                           std::int64_t length);

}  // namespace tagstamp
