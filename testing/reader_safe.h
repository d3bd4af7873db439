// Tests only: whether text may go before a person as it is. Read with
// iconv, not with the programs' own UTF-8 rules, so that a test of those
// rules does not lean on them.
#pragma once

#include <string>
#include <string_view>

namespace tagstamp {

// Empty when `text` is valid UTF-8 holding no control of C0 but LF, no DEL,
// no control of C1 and no bidirectional control (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069); otherwise the first fault and its
// offset.
std::string FaultForReader(std::string_view text);

}  // namespace tagstamp
