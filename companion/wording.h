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

// Why a settings file that was read cannot be used, or nothing when it can:
// the reason a read was refused, or "holds no line, so tagstamp reports it
// missing", as the converter takes a file of no line for one that is not
// there.
std::optional<std::string> UnusableSettings(const SettingsFileRead& read);

}  // namespace tagstamp
