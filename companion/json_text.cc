/*
 * Supplies the escapes that EscapeJson asks for one at a time, and gathers its runs into a quoted
 * string.
 */
#include "companion/json_text.h"

namespace tagstamp {

std::string_view JsonEscapeOf(unsigned char byte, char (&room)[6]) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      room[0] = '\\';
      room[1] = 'u';
      room[2] = '0';
      room[3] = '0';
      room[4] = kHex[byte >> 4];
      room[5] = kHex[byte & 15];
      return {room, sizeof room};
    }
  }
}

std::size_t JsonLineBreakAt(std::string_view text, std::size_t at,
                            std::string_view* escape) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\xC2\x85")) {
    *escape = "\\u0085";
    return 2;
  }
  if (rest.starts_with("\xE2\x80\xA8")) {
    *escape = "\\u2028";
    return 3;
  }
  if (rest.starts_with("\xE2\x80\xA9")) {
    *escape = "\\u2029";
    return 3;
  }
  // The euro sign, E2 82 AC, ends here: EscapeJson then copies E2 alone and goes on from 82.
  return 0;
}

std::string JsonQuoted(std::string_view text) {
  std::string quoted = "\"";
  // Each run is appended at once, as an escape may lie in a buffer local to EscapeJson's loop.
  EscapeJson(text, [&](std::string_view run) { quoted += run; });
  return quoted + "\"";
}

}  // namespace tagstamp
