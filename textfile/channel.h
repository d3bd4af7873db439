// Numbered channels: every file the program reads or writes goes through one.
// Lines are read by the program's own byte rules and written with CR LF; each
// channel holds one 512-byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "textfile/line_scan.h"

namespace tagstamp {

using ChannelNumber = int;

inline constexpr ChannelNumber kFirstChannel = 1;
inline constexpr ChannelNumber kLastChannel = 255;
inline constexpr std::size_t kChannelBufferSize = 512;
inline constexpr std::string_view kLineEnd = "\r\n";

// Opens an existing regular file for reading. kBadFileNameOrNumber (empty
// name, or a channel number outside 1 to 255), kBadFileName,
// kDeviceUnavailable, kFileAlreadyOpen (channel in use), then the refusals:
// kPathNotFound, kPermissionDenied, kPathFileAccessError (also for anything
// but a regular file: a directory, FIFO, socket or device), kFileNotFound.
// The channel is left as it was on failure.
ErrorCode OpenForReading(std::string_view name, ChannelNumber channel);

// Opens a file for writing, creating it when missing. Opening never cuts the
// file: its old contents go at the first transfer, or at close when nothing
// was written. Besides the codes of OpenForReading: kFileAlreadyOpen when the
// same file (device and inode) is open on another channel; kTooManyFiles when
// the directory has no room for the new entry or for any refusal not sorted.
ErrorCode OpenForWriting(std::string_view name, ChannelNumber channel);

// As OpenForWriting, but only ever creates: an existing file is never opened
// (kPathFileAccessError), so nothing that is there can be overwritten.
ErrorCode OpenNewForWriting(std::string_view name, ChannelNumber channel);

// Reads the next line by the line rules of line_scan.h; the data ends at the
// file's end or at its first byte 26. *line, assigned only on success, views
// the channel's own storage and is valid until the channel is next used.
// kBadFileNameOrNumber on a free channel; kInputPastEndOfFile when no byte is
// left or the channel is open for writing; kPermissionDenied or
// kPathFileAccessError when a read is refused; kOutOfStringSpace when memory
// runs out for the line, whose rest is then passed over all the same, so
// that the next read starts on the next line.
ErrorCode ReadLine(ChannelNumber channel, std::string_view* line);

// The same into a string of the caller's. The copy may throw std::bad_alloc,
// which the Step around it records as kOutOfStringSpace.
ErrorCode ReadLine(ChannelNumber channel, std::string* line);

// Passes over every line left by the same rules, storing nothing, and adds
// the lines passed to *skipped: kNone once the data has ended.
// kBadFileNameOrNumber and kInputPastEndOfFile as for ReadLine when the
// channel is not open for reading; a refused read stops it with the codes of
// ReadLine, the lines passed before it counted. A break is looked for after
// each buffer of the file.
ErrorCode SkipLines(ChannelNumber channel, std::int64_t* skipped);

// Appends the bytes of text unchanged; WriteLine adds CR LF. Nothing is
// written on a free channel (kBadFileNameOrNumber) or one open for reading
// (kBadFileMode). A full device gives kDiskFull and frees the channel; a
// refused write loses that buffer's bytes and keeps the channel open
// (kPermissionDenied, kPathFileAccessError). The rest of the text is dropped
// after a failure.
ErrorCode WriteText(ChannelNumber channel, std::string_view text);
ErrorCode WriteLine(ChannelNumber channel, std::string_view text);

// Room for `size` bytes in the channel's buffer when they fit into the room
// left without a transfer to the file, so that nothing can fail on the way:
// the caller fills them all in at once, and they count as written. Null when
// they do not fit, and on a channel not open for writing.
char* ReserveBuffered(ChannelNumber channel, std::size_t size);

// The same for a caller that knows only the most it will write: room for at
// least `size` bytes, of which only those up to `end`, as CommitBuffered
// then says, count as written.
char* BufferedRoom(ChannelNumber channel, std::size_t size);
void CommitBuffered(ChannelNumber channel, const char* end);

// Writes out what is buffered (after cutting the file, if that is still
// pending) and frees the channel, which is free afterwards whatever fails.
// A free channel: nothing happens, kNone.
ErrorCode CloseChannel(ChannelNumber channel);

// Closes every open channel; the first failure is returned.
ErrorCode CloseAllChannels();

}  // namespace tagstamp
