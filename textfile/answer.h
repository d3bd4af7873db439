// The answer to --help or --version, the same in all three programs: the
// bytes on standard output, or one line on standard error saying why they
// could not be written.
#pragma once

#include <string_view>

namespace tagstamp {

// Writes `bytes` to standard output for the program `name`: 0, or 1 with
// "name: standard output: reason" on standard error when the write fails.
int WriteAnswer(std::string_view name, std::string_view bytes);

}  // namespace tagstamp
