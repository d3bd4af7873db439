// The exporter over an arbitrary settings text and source, in a directory of
// its own, reading in blocks of a few bytes so that messages cross them. The
// first input byte draws the format, the code page, whether blanks are
// kept and whether each definition of the settings gets a type (a ;@ line
// under it, from a list that holds every type); the next two (little-endian)
// say how many of the bytes after them are the settings; the rest is the
// source. The code pages are four that give every byte a character, and four
// that do not or that are not a byte a character: UTF-8, TSCII (a byte gives
// up to twelve bytes of UTF-8, and a vowel sign comes after the consonant it
// stands before), CP1255 (a point and its letter are one character) and
// CP1258 (a letter and the mark after it). Whatever the bytes: the output is
// UTF-8, JSON Lines is one JSON object a line, as a real parser reads it,
// CSV is one row more than there are messages, and there is one message for
// each record the converter's own reading finds. Where a byte is not text,
// or a field cuts a character, the run says so with status 1 and keeps no
// output. A value that does not fit its type is null, and a line of the
// problems file; without types no value is anything but a string.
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
#include "settings/field_table.h"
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

// Puts a ;@ line under each line of the settings that is a definition, the
// types taken in turn from a list that holds each of them.
void TypeTheDefinitions() {
  static const char* const kTypes[] = {";@ integer",
                                       ";@ decimal(8,2) implied",
                                       ";@ decimal(6,2) point ,",
                                       ";@ date %Y%m%d",
                                       ";@ date %d.%m.%y pivot 1950",
                                       ";@ time %H%M",
                                       ";@ boolean Y N",
                                       ";@ text"};
  std::ifstream in("SETTINGS.INI", std::ios::binary);
  const std::string settings((std::istreambuf_iterator<char>(in)), {});
  std::string typed;
  FieldTable table;
  std::size_t next = 0;
  for (std::size_t at = 0; at < settings.size();) {
    const std::size_t end =
        std::min(settings.find("\r\n", at), settings.size());
    const std::string_view line =
        std::string_view(settings).substr(at, end - at);
    typed += line;
    typed += "\r\n";
    if (HandleSettingsLine(line, &table) == LineVerdict::kDefinition) {
      typed += kTypes[next++ % std::size(kTypes)];
      typed += "\r\n";
    }
    at = end + 2;
  }
  WriteFile("SETTINGS.INI", typed);
}

// The problems file's lines: each a JSON object with its eight keys.
std::int64_t ProblemLines() {
  std::ifstream in("PROBLEMS", std::ios::binary);
  std::int64_t lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    Require(nlohmann::json::accept(line), "each problem is JSON");
    const nlohmann::json problem = nlohmann::json::parse(line);
    for (const char* key : {"file", "line", "column", "at", "field", "type",
                            "value", "problem"}) {
      Require(problem.contains(key), "a problem has each of its keys");
    }
  }
  return lines;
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
  std::filesystem::remove("PROBLEMS");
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
  const std::size_t blockSize = 1 + ((draw >> 5) & 3);
  const bool typed = (draw & 128) != 0;
  if (typed) {
    TypeTheDefinitions();
  }
  const char* argv[] = {"tagstamp-export",
                        "-s",
                        "SETTINGS.INI",
                        "-e",
                        page.name,
                        "-f",
                        csv ? "csv" : "jsonl",
                        "-o",
                        "OUT",
                        "--problems=PROBLEMS",
                        "SOURCE.TXT",
                        keepBlanks ? "--keep-blanks" : "--",
                        nullptr};
  const int status = RunExport(12, const_cast<char**>(argv), quiet, blockSize);
  ClearLastError();
  if (status == kExportCannotStart) {
    // Settings without a line cannot be used, nor ;@ lines that are not
    // types of definitions, and then nothing is written.
    Require(!std::filesystem::exists("OUT"), "nothing is written");
    Require(!std::filesystem::exists("PROBLEMS"), "no problems are written");
    return 0;
  }
  const std::int64_t problems = ProblemLines();
  if (status != kExportDone) {
    Require(status == kExportIncomplete, "the run is done or incomplete");
    if (!std::filesystem::exists("OUT")) {
      Require(!page.everyByteText,
              "a source stops only where a byte is not text");
      return 0;
    }
    // An output kept with status 1: only values that do not fit their
    // types, which are written all the same.
    Require(problems > 0, "a kept output of status 1 has problems");
  } else {
    Require(problems == 0, "every value fit its type");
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
    std::int64_t nulls = 0;
    bool onlyStrings = true;
    while (std::getline(lines, line)) {
      Require(nlohmann::json::accept(line), "each line is JSON");
      const nlohmann::json object = nlohmann::json::parse(line);
      Require(object.is_object(), "each line an object");
      for (const auto& [name, value] : object["fields"].items()) {
        nulls += value.is_null() ? 1 : 0;
        onlyStrings = onlyStrings && value.is_string();
        Require(value.is_string() || value.is_null() ||
                    value.is_number_integer() || value.is_boolean(),
                "a value is a string, an integer, a boolean or null");
      }
      ++messages;
    }
    Require(problems <= nulls, "a value that does not fit is null");
    // The settings may hold ;@ lines of their own, so only an input without
    // one is held to strings alone.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Require(onlyStrings || typed || input.find(";@") != std::string_view::npos,
            "without types every value is a string");
  }
  Require(messages == RecordsTheConverterFinds(),
          "a message for each record the converter finds");
  return 0;
}
