// The answer to --help or --version, the same in all three programs: the
// bytes on standard output, or one line on standard error saying why they
// could not be written.
#pragma once

#include <string_view>

#include "textfile/os_file.h"

namespace tagstamp {

// Writes `bytes` to `out` for the program `name`: 0, or 1 with "name:
// standard output: reason" on `messages` when the write fails. A companion
// passes the descriptors it holds for standard output and standard error.
int WriteAnswer(std::string_view name, std::string_view bytes,
                int out = kStandardOutput, int messages = kStandardError);

// The answer to --version, "name VERSION", written as WriteAnswer writes.
int WriteVersion(std::string_view name, int out = kStandardOutput,
                 int messages = kStandardError);

}  // namespace tagstamp
