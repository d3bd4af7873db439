#include "textfile/channel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textfile/file_name.h"
#include "textfile/os_error.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

enum class Mode : std::uint8_t { kFree, kReading, kWriting };

struct Channel {
  Mode mode = Mode::kFree;
  // The open file; -1 while free.
  int fd = -1;
  // Device and inode, to recognise the same file on another channel.
  FileIdentity identity;
  // `count`: bytes in `buffer`; `next`: the next unread byte (reading only).
  std::size_t count = 0;
  std::size_t next = 0;
  // Reading: set once the end of the data has been met, kept until close.
  bool endOfData = false;
  // Reading: the last line ended at a CR, so an LF that comes next belongs to
  // that line end and is passed over.
  bool lineFeedMayFollow = false;
  // Writing: the old contents have still to be discarded.
  bool discardPending = false;
  std::array<char, kChannelBufferSize> buffer;
  // Reading: where a line is collected before it is handed over, so that the
  // caller's string is touched only on success and storage is reused.
  std::string collected;
};

std::array<Channel, kLastChannel + 1> channels;

bool IsValidNumber(ChannelNumber number) {
  return number >= kFirstChannel && number <= kLastChannel;
}

Channel& At(ChannelNumber number) {
  return channels[static_cast<std::size_t>(number)];
}

// The bytes that a line reader must look at one by one; every other byte is
// taken as part of a run.
constexpr std::array<bool, 256> kSpecialBytes = [] {
  std::array<bool, 256> special{};
  special[0] = true;
  special[static_cast<unsigned char>(kLineFeed)] = true;
  special[static_cast<unsigned char>(kCarriageReturn)] = true;
  special[static_cast<unsigned char>(kEndOfDataMarker)] = true;
  return special;
}();

// Finds the first byte that the line rules must look at. All four are below
// 32, so sixteen bytes at a time are first asked which of them are below 32
// (text seldom has one but at its line ends); only those are looked up.
const char* FindSpecial(const char* begin, const char* end) {
#if defined(__SSE2__)
  const __m128i kBelowSpace = _mm_set1_epi8(31);
  while (end - begin >= 16) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    // A byte is at most 31 exactly when the unsigned minimum leaves it as is.
    auto low = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_min_epu8(chunk, kBelowSpace), chunk)));
    while (low != 0) {
      const char* candidate = begin + std::countr_zero(low);
      if (kSpecialBytes[static_cast<unsigned char>(*candidate)]) {
        return candidate;
      }
      low &= low - 1;
    }
    begin += 16;
  }
#endif
  while (begin != end && !kSpecialBytes[static_cast<unsigned char>(*begin)]) {
    ++begin;
  }
  return begin;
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
  channel.next = 0;
  channel.endOfData = false;
  channel.lineFeedMayFollow = false;
  channel.discardPending = mode == Mode::kWriting;
}

void Free(Channel& channel) {
  channel.mode = Mode::kFree;
  channel.fd = -1;
  channel.count = 0;
  channel.next = 0;
}

bool OpenElsewhere(ChannelNumber number, const FileIdentity& identity) {
  for (ChannelNumber other = kFirstChannel; other <= kLastChannel; ++other) {
    const Channel& channel = At(other);
    if (other != number && channel.mode != Mode::kFree &&
        channel.identity.device == identity.device &&
        channel.identity.inode == identity.inode) {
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
  if (how == WriteOpen::kNewOnly || opened.error != 0) {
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
  const ErrorCode written =
      WriteAll(channel.fd, std::string_view(channel.buffer.data(), size));
  if (written == ErrorCode::kDiskFull) {
    (void)Os().Close(channel.fd);
    Free(channel);
  }
  return written;
}

ErrorCode Put(Channel& channel, std::string_view bytes) {
  for (;;) {
    const std::size_t room = kChannelBufferSize - channel.count;
    const std::size_t size = std::min(room, bytes.size());
    if (size > 0) {
      // An empty view may carry no pointer at all.
      std::memcpy(channel.buffer.data() + channel.count, bytes.data(), size);
    }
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
  if (!IsValidNumber(number) || At(number).mode == Mode::kFree) {
    return ErrorCode::kBadFileNameOrNumber;
  }
  return At(number).mode == mode ? ErrorCode::kNone : wrongMode;
}

ErrorCode CheckWritable(ChannelNumber number) {
  return CheckOpenFor(number, Mode::kWriting, ErrorCode::kBadFileMode);
}

ErrorCode CheckReadable(ChannelNumber number) {
  return CheckOpenFor(number, Mode::kReading, ErrorCode::kInputPastEndOfFile);
}

// Makes sure at least one unread byte is buffered, unless the data has ended.
ErrorCode Fill(Channel& channel) {
  if (channel.next < channel.count || channel.endOfData) {
    return ErrorCode::kNone;
  }
  const OsResult got =
      Os().Read(channel.fd, channel.buffer.data(), kChannelBufferSize);
  if (got.error != 0) {
    return ReadError(got.error);
  }
  channel.count = static_cast<std::size_t>(got.value);
  channel.next = 0;
  if (got.value == 0) {
    channel.endOfData = true;
  }
  return ErrorCode::kNone;
}

// Takes the next line from the channel, appending its bytes to *collected
// when kStore is set. The rules live here once, for reading and for counting.
template <bool kStore>
ErrorCode TakeLine(Channel& channel, std::string* collected) {
  // Whether any byte at all (a dropped NUL included) has been taken for this
  // line: end of data before the first one means there is no line.
  bool tookByte = false;
  // The byte taken just before is an LF of this line, so a CR stays.
  bool afterLineFeed = false;
  for (;;) {
    RETURN_IF_FAILED(Fill(channel));
    if (channel.endOfData) {
      break;
    }
    const char* data = channel.buffer.data();
    if (channel.lineFeedMayFollow) {
      channel.lineFeedMayFollow = false;
      if (data[channel.next] == kLineFeed) {
        ++channel.next;
        continue;
      }
    }
    const char* begin = data + channel.next;
    const char* end = data + channel.count;
    const char* stop = FindSpecial(begin, end);
    if (stop != begin) {
      if constexpr (kStore) {
        collected->append(begin, stop);
      }
      tookByte = true;
      afterLineFeed = false;
      channel.next += static_cast<std::size_t>(stop - begin);
      if (stop == end) {
        continue;
      }
    }
    const char byte = *stop;
    if (byte == kEndOfDataMarker) {
      channel.endOfData = true;
      break;
    }
    ++channel.next;
    tookByte = true;
    if (byte == kCarriageReturn && !afterLineFeed) {
      // An LF already in the buffer is taken at once; one that a further read
      // would bring is passed over at the start of the next line.
      if (channel.next < channel.count) {
        channel.next += data[channel.next] == kLineFeed ? 1 : 0;
      } else {
        channel.lineFeedMayFollow = true;
      }
      return ErrorCode::kNone;
    }
    if (byte != 0) {
      if constexpr (kStore) {
        collected->push_back(byte);
      }
    }
    afterLineFeed = byte == kLineFeed;
  }
  return tookByte ? ErrorCode::kNone : ErrorCode::kInputPastEndOfFile;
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
  const OsResult known = Os().Identify(fd, &identity);
  if (known.error != 0 || identity.isDirectory) {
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

ErrorCode ReadLine(ChannelNumber number, std::string* line) {
  RETURN_IF_FAILED(CheckReadable(number));
  Channel& channel = At(number);
  channel.collected.clear();
  try {
    RETURN_IF_FAILED(TakeLine<true>(channel, &channel.collected));
  } catch (const std::bad_alloc&) {
    return ErrorCode::kOutOfStringSpace;
  }
  line->swap(channel.collected);
  return ErrorCode::kNone;
}

ErrorCode SkipLine(ChannelNumber number) {
  RETURN_IF_FAILED(CheckReadable(number));
  return TakeLine<false>(At(number), nullptr);
}

ErrorCode WriteText(ChannelNumber number, std::string_view text) {
  RETURN_IF_FAILED(CheckWritable(number));
  return Put(At(number), text);
}

ErrorCode WriteLine(ChannelNumber number, std::string_view text) {
  RETURN_IF_FAILED(CheckWritable(number));
  Channel& channel = At(number);
  RETURN_IF_FAILED(Put(channel, text));
  return Put(channel, kLineEnd);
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
