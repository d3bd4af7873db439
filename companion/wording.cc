/*
 * Builds the sentences that the companions print about counts, lines or messages passed over,
 * bytes outside a code page, line ends and settings files. The functions keep no state: each picks
 * its wording from the numbers it is given. The two that return an optional leave it empty when
 * there is nothing to tell.
 */
#include "companion/wording.h"

#include <cstdio>

#include "companion/program.h"
#include "textfile/os_file.h"

namespace tagstamp {

std::string Counted(std::int64_t count, std::string_view one,
                    std::string_view many) {
  // Only 1 takes the singular, so zero reads "0 lines".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// `first` is used only when `count` is 1; the plural names no line.
std::string LostLines(std::int64_t count, std::int64_t first) {
  if (count == 1) {
    return "line " + std::to_string(first) +
           " is too large for the memory there is; passed over, as tagstamp "
           "passes it over";
  }
  return Counted(count, "line", "lines") +
         " are too large for the memory there is; passed over, as tagstamp "
         "passes them over";
}

std::string TooLargeMessages(std::int64_t count) {
  if (count == 1) {
    return "the message is too large for the memory there is; passed over to "
           "its end";
  }
  return Counted(count, "message", "messages") +
         " are too large for the memory there is; passed over to their ends";
}

std::string ByteNotText(char byte, std::int64_t column, std::string_view page) {
  char hex[8];
  // The cast through unsigned char keeps a byte such as 0x81 from being sign-extended to
  // 0xFFFFFF81 where char is signed. The four characters and the NUL fit in `hex`.
  std::snprintf(hex, sizeof hex, "0x%02X",
                static_cast<unsigned>(static_cast<unsigned char>(byte)));
  return std::string("byte ") + hex + " at column " + std::to_string(column) +
         " is not " + std::string(page);
}

std::optional<LineEndTrouble> LineEndsSaid(std::string_view name,
                                           const LineEndNotes& notes) {
  if (notes.lineFeeds == 0) {
    return std::nullopt;
  }
  if (!notes.sawCarriageReturn) {
    return LineEndTrouble{
        0, "its lines end in LF alone, so tagstamp reads it as one line; " +
               LineEndFix(name)};
  }
  return LineEndTrouble{
      notes.firstLineFeedLine,
      "warning: an LF inside the line (the file mixes line ends); tagstamp "
      "reads it as part of the line (" +
          Counted(notes.lineFeeds, "LF", "LFs") + " inside lines in all); " +
          LineEndFix(name)};
}

std::optional<std::string> UnusableSettings(const SettingsFileRead& read) {
  // The refusal comes first, as a read that failed may have found no line either and would
  // otherwise be told as an empty file.
  if (read.readError != 0) {
    return SystemReason(read.readError);
  }
  if (read.lines == 0) {
    return "holds no line, so tagstamp reports it missing";
  }
  return std::nullopt;
}

}  // namespace tagstamp
