#include "textfile/channel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "textfile/file_name.h"
#include "textfile/line_assembly.h"
#include "textfile/os_error.h"
#include "textfile/os_file.h"
#include "textfile/text.h"

namespace tagstamp {
namespace {

enum class Mode : std::uint8_t { kFree, kReading, kWriting };

struct Channel {
  Mode mode = Mode::kFree;
  // The open file; -1 while free.
  int fd = -1;
  // Device and inode, to recognise the same file on another channel.
  FileIdentity identity;
  // `count`: bytes in `buffer`.
  std::size_t count = 0;
  // Writing: the old contents have still to be discarded.
  bool discardPending = false;
  // While open: the channel's buffer, kChannelBufferSize bytes followed by
  // the line scan's slack, and (reading only) what puts its lines together
  // from it, refill after refill, and knows where the data ends.
  char* buffer = nullptr;
  LineAssembler<LineCursor>* lines = nullptr;
};

// The table is set up at compile time and holds only the small state, so
// that looking over it, as every open for writing and the end of the run do,
// touches a few pages rather than those of 255 buffers.
constinit std::array<Channel, kLastChannel + 1> channels;

// Only the first kChannelBufferSize bytes of a buffer are ever used; the
// line scan may look at the slack after them, and ignores what it finds.
std::array<std::array<char, kChannelBufferSize + kScanSlack>, kLastChannel + 1>
    buffers;
// The storage of a gathered line is reused from line to line.
std::array<LineAssembler<LineCursor>, kLastChannel + 1> assemblers;

bool IsValidNumber(ChannelNumber number) {
  return number >= kFirstChannel && number <= kLastChannel;
}

Channel& At(ChannelNumber number) {
  return channels[static_cast<std::size_t>(number)];
}

ErrorCode CheckOpen(std::string_view name, ChannelNumber number) {
  if (name.empty() || !IsValidNumber(number)) {
    return ErrorCode::kBadFileNameOrNumber;
  }
  RETURN_IF_FAILED(CheckFileName(name));
  if (At(number).mode != Mode::kFree) {
    return ErrorCode::kFileAlreadyOpen;
  }
  return ErrorCode::kNone;
}

void Occupy(ChannelNumber number, Mode mode, int fd,
            const FileIdentity& identity) {
  Channel& channel = At(number);
  channel.mode = mode;
  channel.fd = fd;
  channel.identity = identity;
  channel.count = 0;
  channel.discardPending = mode == Mode::kWriting;
  channel.buffer = buffers[static_cast<std::size_t>(number)].data();
  channel.lines = &assemblers[static_cast<std::size_t>(number)];
  channel.lines->Reset();
}

void Free(Channel& channel) {
  channel.mode = Mode::kFree;
  channel.fd = -1;
  channel.count = 0;
}

bool OpenElsewhere(ChannelNumber number, const FileIdentity& identity) {
  for (ChannelNumber other = kFirstChannel; other <= kLastChannel; ++other) {
    const Channel& channel = At(other);
    if (other != number && channel.mode != Mode::kFree &&
        SameFile(channel.identity, identity)) {
      return true;
    }
  }
  return false;
}

enum class WriteOpen : std::uint8_t { kExistingOrNew, kNewOnly };

ErrorCode OpenWriting(std::string_view name, ChannelNumber number,
                      WriteOpen how) {
  RETURN_IF_FAILED(CheckOpen(name, number));
  const ResolvedName resolved = ResolveName(name);
  FileIdentity identity;
  if (Os().IdentifyPath(resolved.path, &identity).error == 0 &&
      OpenElsewhere(number, identity)) {
    return ErrorCode::kFileAlreadyOpen;
  }
  OsResult opened;
  if (how == WriteOpen::kExistingOrNew) {
    opened = Os().OpenWriteOnly(resolved.path);
    if (opened.error != 0 &&
        (opened.error != ENOENT || resolved.directoryMissing)) {
      return OpenExistingForWritingError(opened.error,
                                         resolved.directoryMissing);
    }
  }
  const bool create = how == WriteOpen::kNewOnly || opened.error != 0;
  if (create) {
    opened = Os().CreateFile(resolved.path);
    if (opened.error != 0) {
      return resolved.directoryMissing ? ErrorCode::kPathNotFound
                                       : CreateError(opened.error);
    }
  }
  const int fd = static_cast<int>(opened.value);
  if (const OsResult known = Os().Identify(fd, &identity); known.error != 0) {
    (void)Os().Close(fd);
    return ErrorCode::kPathFileAccessError;
  }
  Occupy(number, Mode::kWriting, fd, identity);
  // A file made just now holds nothing to discard.
  At(number).discardPending = !create;
  return ErrorCode::kNone;
}

// Hands the buffer to the file, cutting the file first when that is still
// pending. A full device frees the channel; any other refusal loses the
// buffer's bytes and keeps it open.
ErrorCode Transfer(Channel& channel) {
  const std::size_t size = channel.count;
  channel.count = 0;
  if (channel.discardPending) {
    channel.discardPending = false;
    if (const OsResult cut = Os().CutToZero(channel.fd); cut.error != 0) {
      return WriteError(cut.error);
    }
  }
  const OsResult result =
      WriteAll(channel.fd, std::string_view(channel.buffer, size));
  const ErrorCode written =
      result.error != 0 ? WriteError(result.error) : ErrorCode::kNone;
  if (written == ErrorCode::kDiskFull) {
    (void)Os().Close(channel.fd);
    Free(channel);
  }
  return written;
}

ErrorCode Store(Channel& channel, std::string_view bytes) {
  for (;;) {
    const std::size_t room = kChannelBufferSize - channel.count;
    const std::size_t size = std::min(room, bytes.size());
    CopyBytes(channel.buffer + channel.count, bytes.data(), size);
    channel.count += size;
    bytes.remove_prefix(size);
    if (bytes.empty()) {
      return ErrorCode::kNone;
    }
    // The buffer is full and a further byte is to be stored.
    RETURN_IF_FAILED(Transfer(channel));
  }
}

// kBadFileNameOrNumber for a free channel, `wrongMode` for one open the
// other way.
ErrorCode CheckOpenFor(ChannelNumber number, Mode mode, ErrorCode wrongMode) {
  // The one test that every line read or written passes first.
  if (IsValidNumber(number) && At(number).mode == mode) [[likely]] {
    return ErrorCode::kNone;
  }
  if (!IsValidNumber(number) || At(number).mode == Mode::kFree) {
    return ErrorCode::kBadFileNameOrNumber;
  }
  return wrongMode;
}

ErrorCode CheckWritable(ChannelNumber number) {
  return CheckOpenFor(number, Mode::kWriting, ErrorCode::kBadFileMode);
}

ErrorCode CheckReadable(ChannelNumber number) {
  return CheckOpenFor(number, Mode::kReading, ErrorCode::kInputPastEndOfFile);
}

// Refills the buffer, once its lines have been taken. A refused read loses
// what was taken of the line begun.
ErrorCode Fill(Channel& channel) {
  const OsResult got =
      Os().Read(channel.fd, channel.buffer, kChannelBufferSize);
  if (got.error != 0) {
    channel.lines->Drop();
    return ReadError(got.error);
  }
  channel.count = static_cast<std::size_t>(got.value);
  channel.lines->Refill(std::string_view(channel.buffer, channel.count));
  return ErrorCode::kNone;
}

}  // namespace

ErrorCode OpenForReading(std::string_view name, ChannelNumber number) {
  RETURN_IF_FAILED(CheckOpen(name, number));
  const ResolvedName resolved = ResolveName(name);
  const OsResult opened = Os().OpenReadOnly(resolved.path);
  if (opened.error != 0) {
    return OpenForReadingError(opened.error, resolved.directoryMissing);
  }
  const int fd = static_cast<int>(opened.value);
  FileIdentity identity;
  // A directory, a FIFO, a socket or a device is refused, with the code a
  // directory gives: each file is read twice, to count its lines and to read
  // them, and only a regular file gives the same lines both times (a pipe
  // would be used up by the count, /dev/zero never ends).
  const OsResult known = Os().Identify(fd, &identity);
  if (known.error != 0 || !identity.isRegular) {
    (void)Os().Close(fd);
    return ErrorCode::kPathFileAccessError;
  }
  Occupy(number, Mode::kReading, fd, identity);
  return ErrorCode::kNone;
}

ErrorCode OpenForWriting(std::string_view name, ChannelNumber number) {
  return OpenWriting(name, number, WriteOpen::kExistingOrNew);
}

ErrorCode OpenNewForWriting(std::string_view name, ChannelNumber number) {
  return OpenWriting(name, number, WriteOpen::kNewOnly);
}

ErrorCode ReadLine(ChannelNumber number, std::string_view* line) {
  RETURN_IF_FAILED(CheckReadable(number));
  Channel& channel = At(number);
  // Most lines lie whole in the buffer and hold no NUL: they are handed over
  // as views of it and never copied. The buffer is not refilled once the
  // data has ended, so a view of its last line stays valid.
  for (;;) {
    Line read;
    const Assembly got = channel.lines->Next(&read);
    if (got == Assembly::kLine) [[likely]] {
      if (read.lost) [[unlikely]] {
        return ErrorCode::kOutOfStringSpace;
      }
      *line = read.text;
      return ErrorCode::kNone;
    }
    if (got == Assembly::kEnd) {
      return ErrorCode::kInputPastEndOfFile;
    }
    RETURN_IF_FAILED(Fill(channel));
  }
}

ErrorCode ReadLine(ChannelNumber number, std::string* line) {
  std::string_view read;
  RETURN_IF_FAILED(ReadLine(number, &read));
  line->assign(read);
  return ErrorCode::kNone;
}

ErrorCode SkipLines(ChannelNumber number, std::int64_t* skipped) {
  RETURN_IF_FAILED(CheckReadable(number));
  Channel& channel = At(number);
  LineAssembler<LineCursor>& lines = *channel.lines;
  for (;;) {
    const std::int64_t before = lines.Count();
    const Assembly got = lines.Skip();
    *skipped += lines.Count() - before;
    if (got == Assembly::kEnd) {
      return ErrorCode::kNone;
    }
    RETURN_IF_FAILED(Fill(channel));
    // Counting a long file is many steps' worth of work: a break is looked
    // for after each buffer of the file.
    CheckBreak();
  }
}

ErrorCode WriteText(ChannelNumber number, std::string_view text) {
  RETURN_IF_FAILED(CheckWritable(number));
  return Store(At(number), text);
}

namespace {

// WriteLine when the line does not fit in the room left: kept out of line, so
// that the common case needs no registers saved.
[[gnu::noinline]] ErrorCode StoreLine(Channel& channel, std::string_view text) {
  RETURN_IF_FAILED(Store(channel, text));
  return Store(channel, kLineEnd);
}

}  // namespace

ErrorCode WriteLine(ChannelNumber number, std::string_view text) {
  RETURN_IF_FAILED(CheckWritable(number));
  Channel& channel = At(number);
  if (text.size() + kLineEnd.size() > kChannelBufferSize - channel.count) {
    return StoreLine(channel, text);
  }
  // No transfer on the way: one copy, and the line end stored directly.
  char* out =
      CopyBytes(channel.buffer + channel.count, text.data(), text.size());
  out[0] = kCarriageReturn;
  out[1] = kLineFeed;
  channel.count += text.size() + kLineEnd.size();
  return ErrorCode::kNone;
}

char* BufferedRoom(ChannelNumber number, std::size_t size) {
  if (Failed(CheckWritable(number))) {
    return nullptr;
  }
  Channel& channel = At(number);
  if (size > kChannelBufferSize - channel.count) {
    return nullptr;
  }
  return channel.buffer + channel.count;
}

void CommitBuffered(ChannelNumber number, const char* end) {
  Channel& channel = At(number);
  channel.count = static_cast<std::size_t>(end - channel.buffer);
}

char* ReserveBuffered(ChannelNumber number, std::size_t size) {
  char* const room = BufferedRoom(number, size);
  if (room != nullptr) {
    At(number).count += size;
  }
  return room;
}

ErrorCode CloseChannel(ChannelNumber number) {
  if (!IsValidNumber(number) || At(number).mode == Mode::kFree) {
    return ErrorCode::kNone;
  }
  Channel& channel = At(number);
  ErrorCode result = ErrorCode::kNone;
  if (channel.mode == Mode::kWriting &&
      (channel.discardPending || channel.count > 0)) {
    result = Transfer(channel);
    if (channel.mode == Mode::kFree) {
      // A full device has closed the file already.
      return result;
    }
  }
  const OsResult closed = Os().Close(channel.fd);
  Free(channel);
  if (!Failed(result) && closed.error != 0) {
    result = CloseError(closed.error);
  }
  return result;
}

ErrorCode CloseAllChannels() {
  ErrorCode first = ErrorCode::kNone;
  for (ChannelNumber number = kFirstChannel; number <= kLastChannel; ++number) {
    const ErrorCode result = CloseChannel(number);
    if (!Failed(first)) {
      first = result;
    }
  }
  return first;
}

}  // namespace tagstamp
