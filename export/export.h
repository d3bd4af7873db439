// tagstamp-export: the messages of message files as JSON Lines or CSV, for
// the tools people already use, read by the converter's own rules: its line
// rules, its sorting of lines into records, bodies and separators, and its
// cut of a field.
#pragma once

namespace tagstamp {

inline constexpr int kExportDone = 0;
// Some source could not be read, or held a byte that is no text in its code
// page, or the output could not be written; the others were exported.
inline constexpr int kExportIncomplete = 1;
// A usage error, or settings that cannot be used: nothing was written.
inline constexpr int kExportCannotStart = 2;

// Runs the exporter on its command line (argv[0] its name) and gives the
// exit status. Reads and writes the real files and standard descriptors;
// its messages go to `messages` (standard error unless a test says).
int RunExport(int argc, char** argv, int messages = 2);

}  // namespace tagstamp
