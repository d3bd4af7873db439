// JSON strings (RFC 8259) of UTF-8 text: quotes and backslashes escaped, the
// bytes below 32 as \n, \r, \t, \b, \f or \u00XX, and U+0085, U+2028 and
// U+2029 as \u0085, \u2028 and \u2029; every other byte as it is. Those
// three are valid in a JSON string as they are, but Python's
// str.splitlines() ends a line at each, so a JSON line holding one raw
// would be read as two. Both companions write JSON with it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "textfile/byte_search.h"

namespace tagstamp {

// A byte that a JSON string escapes, or that may begin a character it
// escapes: C2 begins U+0085, E2 U+2028 and U+2029.
inline constexpr auto kJsonEscaped = [](auto bytes) {
  return (bytes < 32) | (bytes == '"') | (bytes == '\\') | (bytes == 0xC2) |
         (bytes == 0xE2);
};

// The escape of a byte below 128 that JSON escapes, in `room`.
std::string_view JsonEscapeOf(unsigned char byte, char (&room)[6]);

// The length of the UTF-8 of U+0085, U+2028 or U+2029 at `at` of `text`, and
// its escape in *escape; 0 when none of them begins there.
std::size_t JsonLineBreakAt(std::string_view text, std::size_t at,
                            std::string_view* escape);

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
    const auto byte = static_cast<unsigned char>(text[marked]);
    if (byte >= 0x80) {
      std::string_view escape;
      const std::size_t length = JsonLineBreakAt(text, marked, &escape);
      put(length > 0 ? escape : text.substr(marked, 1));
      at = marked + std::max<std::size_t>(length, 1);
      continue;
    }
    char room[6];
    put(JsonEscapeOf(byte, room));
    at = marked + 1;
  }
}

// UTF-8 text as a JSON string, quotes included.
std::string JsonQuoted(std::string_view text);

}  // namespace tagstamp
