// The line reader over arbitrary bytes: the real channel code reads the input
// as a file served from memory, in reads as short as the input's first byte
// says, so that lines, CR LF pairs and byte 26 fall across every read edge.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "fuzz/require.h"
#include "textfile/channel.h"
#include "textfile/file_helpers.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

constexpr int kFileDescriptor = 3;
const std::string kName = "INPUT.TXT";

class MemoryOs : public OsFiles {
 public:
  std::string bytes;
  std::size_t readSize = kChannelBufferSize;

  OsResult OpenReadOnly(const std::string& path) override {
    if (path != kName) {
      return OsResult{-1, ENOENT};
    }
    position_ = 0;
    return OsResult{kFileDescriptor, 0};
  }
  OsResult OpenWriteOnly(const std::string&) override {
    return OsResult{-1, EACCES};
  }
  OsResult CreateFile(const std::string&) override {
    return OsResult{-1, EACCES};
  }
  OsResult Read(int, char* data, std::size_t size) override {
    const std::size_t n = std::min({size, readSize, bytes.size() - position_});
    std::memcpy(data, bytes.data() + position_, n);
    position_ += n;
    return OsResult{static_cast<std::int64_t>(n), 0};
  }
  OsResult Write(int, const char*, std::size_t) override {
    return OsResult{-1, EBADF};
  }
  OsResult CutToZero(int) override { return OsResult{}; }
  OsResult Close(int) override { return OsResult{}; }
  OsResult Identify(int, FileIdentity* identity) override {
    identity->isRegular = true;
    return OsResult{};
  }
  OsResult IdentifyPath(const std::string& path,
                        FileIdentity* identity) override {
    return path == kName ? Identify(kFileDescriptor, identity)
                         : OsResult{-1, ENOENT};
  }
  OsResult ListDirectory(
      int, const std::function<void(std::string_view name)>& visit) override {
    visit(kName);
    return OsResult{};
  }

 private:
  std::size_t position_ = 0;
};

// The input up to its first byte 26, less its NUL bytes: what the lines and
// their line ends must give back.
std::string Readable(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    if (byte == kEndOfDataMarker) {
      break;
    }
    if (byte != 0) {
      text.push_back(byte);
    }
  }
  return text;
}

// True when the lines, each followed by CR LF, a lone CR, or (the last only)
// nothing, make up exactly `text`. Where a CR is followed by an LF that could
// either end the pair or begin the next line, both readings are followed.
bool LinesMakeUp(const std::vector<std::string>& lines,
                 const std::string& text) {
  std::set<std::size_t> positions = {0};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::set<std::size_t> next;
    for (const std::size_t at : positions) {
      if (text.compare(at, lines[i].size(), lines[i]) != 0) {
        continue;
      }
      const std::size_t end = at + lines[i].size();
      if (end == text.size()) {
        if (i + 1 == lines.size()) {
          next.insert(end);
        }
        continue;
      }
      if (text[end] != kCarriageReturn) {
        continue;
      }
      next.insert(end + 1);
      if (end + 1 < text.size() && text[end + 1] == kLineFeed) {
        next.insert(end + 2);
      }
    }
    positions = std::move(next);
  }
  return positions.count(text.size()) == 1;
}

}  // namespace
}  // namespace tagstamp

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tagstamp;
  if (size == 0) {
    return 0;
  }
  MemoryOs os;
  os.readSize = data[0] == 0 ? kChannelBufferSize : data[0];
  os.bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  OsFiles* before = ReplaceOs(&os);

  std::vector<std::string> lines;
  Require(OpenForReading(kName, kReadChannel) == ErrorCode::kNone, "opens");
  std::string line;
  ErrorCode read;
  while ((read = ReadLine(kReadChannel, &line)) == ErrorCode::kNone) {
    lines.push_back(line);
  }
  Require(read == ErrorCode::kInputPastEndOfFile, "ends at the end of data");
  Require(ReadLine(kReadChannel, &line) == ErrorCode::kInputPastEndOfFile,
          "stays at the end of data");
  Require(CloseChannel(kReadChannel) == ErrorCode::kNone, "closes");

  ClearLastError();
  Require(CountLines(kName) == static_cast<std::int64_t>(lines.size()),
          "the count is the number of lines read");
  Require(LastError() == ErrorCode::kNone, "counting leaves no failure");

  for (const std::string& got : lines) {
    Require(got.find('\0') == std::string::npos, "no NUL in a line");
    Require(got.find(kEndOfDataMarker) == std::string::npos,
            "no byte 26 in a line");
    for (std::size_t i = got.find(kCarriageReturn); i != std::string::npos;
         i = got.find(kCarriageReturn, i + 1)) {
      Require(i > 0 && got[i - 1] == kLineFeed,
              "a CR in a line stands right after an LF");
    }
  }
  const std::string text = Readable(os.bytes);
  Require(LinesMakeUp(lines, text),
          "the lines and their line ends give back the input");
  const std::size_t marker = os.bytes.find(kEndOfDataMarker);
  const bool noByteBeforeTheEnd =
      (marker == std::string::npos ? os.bytes.size() : marker) == 0;
  Require(lines.empty() == noByteBeforeTheEnd,
          "no line only when the data ends at its first byte");

  ReplaceOs(before);
  return 0;
}
