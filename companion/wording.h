// Words both companions say alike, written once: a count with its noun, what
// they say of a line or a message too large for the memory there is, and of
// a settings file they cannot use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stream/settings_file.h"

namespace tagstamp {

// "1 line", "2 lines": the count, a blank and the noun `one` or `many`.
std::string Counted(std::int64_t count, std::string_view one,
                    std::string_view many);

// A line too large for the memory there is, which the companions pass over
// as the converter does: "line 7 is too large for the memory there is;
// passed over, as tagstamp passes it over", or, for `count` above 1 (the
// first at line `first`), "3 lines are ... passes them over".
std::string LostLines(std::int64_t count, std::int64_t first);

// A message whose lines each fit but not all together, which the companions
// pass over to its end: "the message is too large ...", or "3 messages are
// ...".
std::string TooLargeMessages(std::int64_t count);

// A byte that is no text in a code page: "byte 0x81 at column 6 is not
// CP1252", the column 1-based.
std::string ByteNotText(char byte, std::int64_t column, std::string_view page);

// What the line ends of a file read through say, when tagstamp would read
// its lines otherwise than its user does: `line` is 0 for the whole file, or
// the first line that keeps an LF inside it.
struct LineEndTrouble {
  std::int64_t line = 0;
  std::string what;
};

// Nothing for a file whose lines end as tagstamp ends them. For one whose
// lines end in LF alone: "its lines end in LF alone, so tagstamp reads it as
// one line; " and the fix. For one that mixes line ends: "warning: an LF
// inside the line (the file mixes line ends); tagstamp reads it as part of
// the line (N LFs inside lines in all); " and the fix.
std::optional<LineEndTrouble> LineEndsSaid(std::string_view name,
                                           const LineEndNotes& notes);

// Why a settings file that was read cannot be used, or nothing when it can:
// the reason a read was refused, or "holds no line, so tagstamp reports it
// missing", as the converter takes a file of no line for one that is not
// there.
std::optional<std::string> UnusableSettings(const SettingsFileRead& read);

}  // namespace tagstamp
