// How the companions show text that comes from outside (names, labels,
// values) where a person reads it: always valid UTF-8 that nothing in it can
// use to move a terminal's cursor, change its mode or reorder its line.
#pragma once

#include <string>
#include <string_view>

namespace tagstamp {

// Whether a character is one that text from outside may not bring to a
// reader as it is: a C0 control, DEL, a C1 control (U+0080 to U+009F), or a
// character that changes the direction of what follows it (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069).
bool IsHiddenControl(char32_t code);

// `text` with each byte that is not part of a UTF-8 character written as
// \xHH, each hidden control of ASCII likewise (\x1b), and each other hidden
// control as \uHHHH (\u009B, \u202E). Every other character stays as it is,
// so that printable ASCII and valid UTF-8 read as they were. Nothing is done
// to a backslash: what comes out is shown once more as it stands.
std::string ShownText(std::string_view text);

}  // namespace tagstamp
