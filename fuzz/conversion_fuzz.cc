// A whole run over an arbitrary source with an arbitrary settings text, in a
// temporary directory of its own. The first two input bytes (little-endian)
// say how many of the bytes after them are the settings text; the rest is the
// source. Whatever the bytes, the run ends, and its output holds only whole
// CR LF lines and no byte that a line can never hold.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fuzz/require.h"
#include "run/main_sequence.h"
#include "textfile/channel.h"

namespace tagstamp {
namespace {

std::filesystem::path& WorkDirectory() {
  static std::filesystem::path directory;
  return directory;
}

void RemoveWorkDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(WorkDirectory(), ignored);
}

void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(out.good(), "the fixture file is written");
}

}  // namespace
}  // namespace tagstamp

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace tagstamp;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tagstamp-fuzz-XXXXXX")
          .string();
  Require(::mkdtemp(pattern.data()) != nullptr, "a work directory is made");
  WorkDirectory() = pattern;
  std::filesystem::current_path(WorkDirectory());
  std::atexit(RemoveWorkDirectory);
  // The error lines of runs without settings or source are expected; they
  // would only bury the fuzzer's own report.
  const int null = ::open("/dev/null", O_WRONLY);
  Require(null >= 0 && ::dup2(null, 1) == 1, "standard output is silenced");
  ::close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tagstamp;
  if (size < 2) {
    return 0;
  }
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2,
                              size - 2);
  const std::size_t settingsSize =
      std::min<std::size_t>(data[0] + std::size_t{256} * data[1], rest.size());
  WriteFile("SETTINGS.INI", rest.substr(0, settingsSize));
  WriteFile("SOURCE.TXT", rest.substr(settingsSize));
  std::filesystem::remove("OUT.TXT");

  ClearLastError();
  RunConverter("SOURCE.TXT OUT.TXT SETTINGS.INI");

  std::ifstream in("OUT.TXT", std::ios::binary);
  Require(in.good(), "the output exists");
  const std::string output((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
  Require(output.empty() || output.ends_with("\r\n"),
          "the output is empty or ends in CR LF");
  Require(output.find('\0') == std::string::npos &&
              output.find(kEndOfDataMarker) == std::string::npos,
          "the output holds no NUL and no byte 26");
  // Every channel was closed at the end of the run.
  Require(
      OpenForReading("SOURCE.TXT", kFirstChannel) == ErrorCode::kNone &&
          OpenForReading("SOURCE.TXT", kFirstChannel + 1) == ErrorCode::kNone,
      "channels 1 and 2 are free after the run");
  Require(CloseAllChannels() == ErrorCode::kNone, "it closes again");
  return 0;
}
