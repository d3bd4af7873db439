// tagstamp-export: the messages of message files as JSON Lines or CSV, for
// the tools people already use, read by the converter's own rules: its line
// rules, its sorting of lines into records, bodies and separators, and its
// cut of a field.
#pragma once

#include <cstddef>

#include "companion/program.h"
#include "stream/block_reader.h"

namespace tagstamp {

// The exit statuses: every source exported; some source could not be read,
// or held a byte that is no text in its code page, or a message too large
// for memory, or the output could not be written (the rest was exported); a
// usage error, or settings, a code page or an output that cannot be used.
inline constexpr int kExportDone = kExitSuccess;
inline constexpr int kExportIncomplete = kExitTrouble;
inline constexpr int kExportCannotStart = kExitCannotRun;

// Runs the exporter on its command line (argv[0] its name) and gives the
// exit status. Reads and writes the real files and standard descriptors;
// its messages go to `messages` (standard error unless a test says), and it
// reads its sources `blockSize` bytes at a time (a fuzz target reads in
// small blocks, so that messages cross them).
int RunExport(int argc, char** argv, int messages = kStandardError,
              std::size_t blockSize = kReadBlockSize);

}  // namespace tagstamp
