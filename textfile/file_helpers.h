// FileExists and CountLines: probes that use channel 1 and leave it free, and
// that leave LastError at 0 whatever happened inside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textfile/channel.h"

namespace tagstamp {

// The channel that the run shares out, one file at a time: every probe, every
// count of lines, the creation of a missing output file, and the reading of
// the settings and of the source.
inline constexpr ChannelNumber kSharedChannel = 1;

// True when the named file can be opened for reading: an empty or invalid
// name, a directory or a missing file give false; an empty file gives true.
bool FileExists(std::string_view name);

// The number of lines ReadLine can read from the named file, from its start
// to the first failure; 0 when it cannot be opened. The count is exact for a
// file of any size. As a probe it does not clear LastError first, so a call
// made while a failure is recorded counts nothing.
std::int64_t CountLines(std::string_view name);

// Reads the next line of the channel as one step of the caller's, recording
// a failure; true when a line came. A caller that handles only the lines that
// came can never take the line before a failed read a second time.
bool ReadNextLine(ChannelNumber channel, std::string* line);
// The same with a view that is valid until the channel is next used.
bool ReadNextLine(ChannelNumber channel, std::string_view* line);

}  // namespace tagstamp
