// tagstamp-check: says, line by line, what the converter will make of a
// settings file, and, with a source, what the whole source says of the
// layout.
#pragma once

#include <cstddef>

#include "companion/program.h"
#include "stream/block_reader.h"

namespace tagstamp {

// The exit statuses: no problem (notes may be said); a problem in the layout
// or the data (a settings line ignored, line ends that tagstamp reads
// otherwise, a layout that the data says is wrong, bad records, a source
// without a record); the checker could not run, or could not read a file it
// was given.
inline constexpr int kCheckNoProblem = kExitSuccess;
inline constexpr int kCheckProblem = kExitTrouble;
inline constexpr int kCheckCannotRun = kExitCannotRun;

// Runs the checker on its command line (argv[0] its name) and gives the
// exit status; its messages go to `messages` (standard error unless a test
// says), and it reads a source `blockSize` bytes at a time.
int RunCheck(int argc, char** argv, int messages = kStandardError,
             std::size_t blockSize = kReadBlockSize);

}  // namespace tagstamp
