#include "check/propose.h"

#include <algorithm>

#include "check/cells.h"
#include "companion/decode.h"
#include "textfile/text.h"

namespace tagstamp {

std::string ProposeSettings(const SourceReport& source, Decoder* decoder) {
  std::string out =
      "; Proposed by tagstamp-check from " + Utf8Shown(source.name) + " (" +
      std::to_string(source.records) +
      (source.records == 1 ? " record" : " records") +
      "): each field is a run of\r\n"
      "; columns that some record uses, between columns that every record\r\n"
      "; leaves blank, and as long as its widest value. Rename the fields,\r\n"
      "; check the evidence, and save it as the settings file.\r\n";
  const std::int64_t width = std::min(source.longest, source.columns);
  std::int64_t number = 0;
  for (std::int64_t column = 0; column < width;) {
    if (source.occupancy[static_cast<std::size_t>(column)] == 0) {
      ++column;
      continue;
    }
    std::int64_t end = column;
    std::int64_t most = 0;
    while (end < width && source.occupancy[static_cast<std::size_t>(end)] > 0) {
      most = std::max(most, source.occupancy[static_cast<std::size_t>(end)]);
      ++end;
    }
    ++number;
    // A value of the field from the first record, as evidence.
    const std::string_view first = source.first.bytes;
    std::string example;
    if (static_cast<std::size_t>(column) < first.size()) {
      std::string text;
      std::size_t bad = 0;
      const std::string_view bytes =
          TrimBlanks(first.substr(static_cast<std::size_t>(column),
                                  static_cast<std::size_t>(end - column)));
      example =
          decoder->DecodeAll(bytes, &text, &bad) ? text : Utf8Shown(bytes);
    }
    out += "; Field" + std::to_string(number) + ": columns " +
           std::to_string(column + 1) + " to " + std::to_string(end) +
           ", used in " + std::to_string(most) + " of " +
           std::to_string(source.records) + " records" +
           (example.empty()
                ? ""
                : "; in the first record \"" + Pictured(example) + "\"") +
           "\r\n";
    out += "Field" + std::to_string(number) + "," + std::to_string(column + 1) +
           "," + std::to_string(end - column) + ",N\r\n";
    column = end;
  }
  return out;
}

}  // namespace tagstamp
