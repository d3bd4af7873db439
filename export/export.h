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

// With more than one job, a regular file of two parts or more is exported
// in exact parts of about this many bytes.
inline constexpr std::int64_t kPartBytes = std::int64_t{512} * 1024;

// Runs the exporter on its command line (argv[0] its name) and gives the
// exit status. Reads and writes the real files and standard descriptors;
// its messages go to `messages` (standard error unless a test says), it
// reads its sources `blockSize` bytes at a time (a fuzz target reads in
// small blocks, so that messages cross them), and cuts a large file in
// parts of `partBytes` (a test cuts small files at every byte).
int RunExport(int argc, char** argv, int messages = kStandardError,
              std::size_t blockSize = kReadBlockSize,
              std::int64_t partBytes = kPartBytes);

}  // namespace tagstamp
