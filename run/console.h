// Standard output as the program's console: 80 columns, CR LF line ends, and
// an item that does not fit the rest of a line that already holds something
// starts a new line. Items are never cut.
#pragma once

#include <initializer_list>
#include <string_view>

#include "base/error.h"

namespace tagstamp {

inline constexpr int kConsoleWidth = 80;

// Writes each item by the width rule, then a line end. A failing write drops
// the rest of the items and the line end.
ErrorCode WriteConsoleLine(std::initializer_list<std::string_view> items);

// Writes the bytes as they are, with no width rule (the break texts).
ErrorCode WriteConsoleBytes(std::string_view bytes);

// Puts the cursor back at column 1 of a fresh run (tests only).
void ResetConsoleColumn();

}  // namespace tagstamp
