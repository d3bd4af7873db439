// The exporter over an arbitrary settings text and source, in a directory of
// its own, with ISO-8859-1, in which every byte is text. The first two input
// bytes (little-endian) say how many of the bytes after them are the
// settings; the rest is the source. Whatever the bytes: every line the
// exporter writes is one JSON object, as a real JSON parser reads it, and
// there is one for each record the converter's own reading finds.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "convert/convert_messages.h"
#include "export/export.h"
#include "fuzz/require.h"
#include "fuzz/work_directory.h"
#include "settings/load_settings.h"
#include "textfile/channel.h"
#include "textfile/file_helpers.h"

namespace tagstamp {
namespace {

// The records of the source as the converter reads it: its channel, a line
// at a time, sorted by its own splitter.
std::int64_t RecordsTheConverterFinds() {
  Require(OpenForReading("SOURCE.TXT", kSharedChannel) == ErrorCode::kNone,
          "the source opens");
  MessageSplitter splitter;
  std::int64_t records = 0;
  std::string_view line;
  while (ReadLine(kSharedChannel, &line) == ErrorCode::kNone) {
    std::string_view text;
    records += splitter.Next(line, &text) == LineRole::kRecord ? 1 : 0;
  }
  Require(CloseChannel(kSharedChannel) == ErrorCode::kNone, "it closes");
  return records;
}

int quiet = -1;

}  // namespace
}  // namespace tagstamp

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace tagstamp;
  EnterWorkDirectory();
  // The exporter's warnings are expected; they would only bury the
  // fuzzer's own report.
  quiet = ::open("/dev/null", O_WRONLY);
  Require(quiet >= 0, "/dev/null opens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tagstamp;
  if (!WriteSettingsAndSource(data, size)) {
    return 0;
  }
  std::filesystem::remove("OUT.JSONL");

  const char* argv[] = {
      "tagstamp-export", "-s",         "SETTINGS.INI", "-e", "ISO-8859-1", "-o",
      "OUT.JSONL",       "SOURCE.TXT", nullptr};
  const int status = RunExport(8, const_cast<char**>(argv), quiet);
  ClearLastError();
  if (status == kExportCannotStart) {
    // Settings without a line cannot be used, and then nothing is written.
    Require(!std::filesystem::exists("OUT.JSONL"), "nothing is written");
    return 0;
  }
  Require(status == kExportDone, "every byte is text in ISO-8859-1");

  std::ifstream in("OUT.JSONL", std::ios::binary);
  std::int64_t objects = 0;
  std::string line;
  while (std::getline(in, line)) {
    Require(nlohmann::json::accept(line), "each line is JSON");
    Require(nlohmann::json::parse(line).is_object(), "each line an object");
    ++objects;
  }
  Require(objects == RecordsTheConverterFinds(),
          "an object for each record the converter finds");
  return 0;
}
