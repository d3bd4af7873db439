/*
 * Compares, upper-cases, searches and cuts byte strings, turning 1-based positions into the
 * 0-based offsets of string_view and back.
 */
#include "textfile/text.h"

#include <algorithm>

namespace tagstamp {

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseByte(a[i]) != UpperCaseByte(b[i])) {
      return false;
    }
  }
  return true;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) {
    byte = UpperCaseByte(byte);
  }
  return upper;
}

std::int64_t FindText(std::string_view pattern, std::string_view text,
                      std::int64_t start) {
  if (start < 1) {
    return 0;
  }
  const auto from = static_cast<std::uint64_t>(start - 1);
  // An offset equal to the size passes, so that an empty pattern is found just past the end: start
  // 1 in an empty text gives 1.
  if (from > text.size()) {
    return 0;
  }
  const std::size_t found = text.find(pattern, static_cast<std::size_t>(from));
  return found == std::string_view::npos ? 0
                                         : static_cast<std::int64_t>(found) + 1;
}

std::string_view Substring(std::string_view text, std::int64_t start,
                           std::int64_t length) {
  const auto from = static_cast<std::uint64_t>(start - 1);
  if (start < 1 || length <= 0 || from >= text.size()) {
    return {};
  }
  // Comparing length with what is left avoids adding it to the offset, which a huge length could
  // overflow. "SMITH" from 2 leaves 4, so length 3 gives "MIT". The result points into the
  // caller's text.
  const std::uint64_t left = text.size() - from;
  return std::string_view(text.data() + from,
                          static_cast<std::size_t>(std::min(
                              left, static_cast<std::uint64_t>(length))));
}

}  // namespace tagstamp
