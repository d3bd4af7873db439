// The exporter over an arbitrary settings text and source, in a directory of
// its own, reading in blocks of a few bytes so that messages cross them. The
// first input byte draws the format, the code page and whether blanks are
// kept; the next two (little-endian) say how many of the bytes after them
// are the settings; the rest is the source. The code pages are four that
// give every byte a character, and four that do not or that are not a byte
// a character: UTF-8, TSCII (a byte gives up to twelve bytes of UTF-8, and
// a vowel sign comes after the consonant it stands before), CP1255 (a
// point and its letter are one character) and CP1258 (a letter and the
// mark after it). Whatever the bytes: the output is UTF-8, JSON Lines is
// one JSON object a line, as a real parser reads it, CSV is one row more
// than there are messages, and there is one message for each record the
// converter's own reading finds. Where a byte is not text, or a field cuts
// a character, the run says so with status 1 and keeps no output.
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
#include "companion/decode.h"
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
    records += splitter.Next(Line{line}, &text) == LineRole::kRecord ? 1 : 0;
  }
  Require(CloseChannel(kSharedChannel) == ErrorCode::kNone, "it closes");
  return records;
}

// CSV rows: row ends outside quotes.
std::int64_t CsvRows(const std::string& text) {
  std::int64_t rows = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && text[i] == '\r') {
      Require(i + 1 < text.size() && text[i + 1] == '\n',
              "a row ends in CR LF");
      ++rows;
    }
  }
  Require(!quoted, "every quote is closed");
  return rows;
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
  if (size < 1 || !WriteSettingsAndSource(data + 1, size - 1)) {
    return 0;
  }
  std::filesystem::remove("OUT");
  struct Page {
    const char* name;
    bool everyByteText;
  };
  static const Page kPages[] = {
      {"ISO-8859-1", true}, {"CP437", true},   {"KOI8-R", true},
      {"CP850", true},      {"UTF-8", false},  {"TSCII", false},
      {"CP1255", false},    {"CP1258", false},
  };
  const std::uint8_t draw = data[0];
  const bool csv = (draw & 1) != 0;
  const Page& page = kPages[(draw >> 1) & 7];
  const bool keepBlanks = (draw & 16) != 0;
  const std::size_t blockSize = 1 + (draw >> 5);
  const char* argv[] = {"tagstamp-export",
                        "-s",
                        "SETTINGS.INI",
                        "-e",
                        page.name,
                        "-f",
                        csv ? "csv" : "jsonl",
                        "-o",
                        "OUT",
                        "SOURCE.TXT",
                        keepBlanks ? "--keep-blanks" : "--",
                        nullptr};
  const int status = RunExport(11, const_cast<char**>(argv), quiet, blockSize);
  ClearLastError();
  if (status == kExportCannotStart) {
    // Settings without a line cannot be used, and then nothing is written.
    Require(!std::filesystem::exists("OUT"), "nothing is written");
    return 0;
  }
  if (status != kExportDone) {
    Require(status == kExportIncomplete && !page.everyByteText,
            "a source stops only where a byte is not text");
    // The output is kept only when every message was written.
    Require(!std::filesystem::exists("OUT"), "the output was not there");
    return 0;
  }

  std::ifstream in("OUT", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  Require(FirstNonUtf8(written) == std::string_view::npos,
          "the output is UTF-8");
  std::int64_t messages = 0;
  if (csv) {
    messages = CsvRows(written) - 1;
  } else {
    std::istringstream lines(written);
    std::string line;
    while (std::getline(lines, line)) {
      Require(nlohmann::json::accept(line), "each line is JSON");
      Require(nlohmann::json::parse(line).is_object(), "each line an object");
      ++messages;
    }
  }
  Require(messages == RecordsTheConverterFinds(),
          "a message for each record the converter finds");
  return 0;
}
