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
#include "fuzz/work_directory.h"
#include "run/main_sequence.h"
#include "textfile/channel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace tagstamp;
  EnterWorkDirectory();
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
  if (!WriteSettingsAndSource(data, size)) {
    return 0;
  }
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
