// JSON strings (RFC 8259) of UTF-8 text: quotes and backslashes escaped, and
// the bytes below 32 as \n, \r, \t, \b, \f or \u00XX; every other byte as
// it is. Both companions write JSON with it.
#pragma once

#include <string>
#include <string_view>

#include "textfile/byte_search.h"

namespace tagstamp {

// A byte that a JSON string escapes.
inline constexpr auto kJsonEscaped = [](auto bytes) {
  return (bytes < 32) | (bytes == '"') | (bytes == '\\');
};

// The escape of such a byte, in `room`.
std::string_view JsonEscapeOf(unsigned char byte, char (&room)[6]);

// UTF-8 text with what JSON escapes escaped, handed to `put` a run at a
// time.
template <typename Put>
void EscapeJson(std::string_view text, Put&& put) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t marked = byte_search::FirstMarked(text, at, kJsonEscaped);
    put(text.substr(at, marked - at));
    if (marked == text.size()) {
      return;
    }
    char room[6];
    put(JsonEscapeOf(static_cast<unsigned char>(text[marked]), room));
    at = marked + 1;
  }
}

// UTF-8 text as a JSON string, quotes included.
std::string JsonQuoted(std::string_view text);

}  // namespace tagstamp
