// tagstamp-check: says, line by line, what the converter makes of a settings
// file, and, with a source, what the whole source says of the layout.
#pragma once

#include <cstddef>

#include "companion/program.h"
#include "stream/block_reader.h"

namespace tagstamp {

// The exit statuses: nothing to say; a problem (a settings line ignored,
// line ends that tagstamp reads otherwise, a layout that the data says is
// wrong, a source that cannot be read); the settings file cannot be read,
// a usage error, or output that cannot be written.
inline constexpr int kCheckAllKept = kExitSuccess;
inline constexpr int kCheckSomeIgnored = kExitTrouble;
inline constexpr int kCheckUnreadable = kExitCannotRun;

// Runs the checker on its command line (argv[0] its name) and gives the
// exit status; its messages go to `messages` (standard error unless a test
// says), and it reads a source `blockSize` bytes at a time.
int RunCheck(int argc, char** argv, int messages = kStandardError,
             std::size_t blockSize = kReadBlockSize);

}  // namespace tagstamp
