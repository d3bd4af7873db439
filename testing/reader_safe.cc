/*
 * Converts the text to UTF-32 with iconv, then looks at each code point for controls a reader
 * should not be sent. Invalid UTF-8 anywhere is reported before any control, even one that stands
 * earlier.
 */
#include "testing/reader_safe.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tagstamp {

std::string FaultForReader(std::string_view text) {
  const iconv_t handle = ::iconv_open("UTF-32LE", "UTF-8");
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    return "iconv cannot read UTF-8";
  }
  // Each input byte gives at most one code point of four bytes, and UTF-32LE, naming its byte
  // order, adds no mark in front.
  std::vector<char> out(text.size() * 4 + 4);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* outAt = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = ::iconv(handle, &in, &inLeft, &outAt, &outLeft);
  ::iconv_close(handle);
  if (done == static_cast<std::size_t>(-1)) {
    // iconv stops at the start of the bad sequence: for "ab" and a byte FF, one byte is left of 3,
    // so the offset is 2.
    return "not UTF-8 at offset " + std::to_string(text.size() - inLeft);
  }
  const std::size_t count = static_cast<std::size_t>(outAt - out.data()) / 4;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t code = 0;
    for (int b = 3; b >= 0; --b) {
      code = code << 8 | static_cast<unsigned char>(
                             out[i * 4 + static_cast<std::size_t>(b)]);
    }
    const bool c0 = code < 0x20 && code != '\n';
    const bool del = code == 0x7F;
    const bool c1 = code >= 0x80 && code <= 0x9F;
    const bool bidi = code == 0x061C || code == 0x200E || code == 0x200F ||
                      (code >= 0x202A && code <= 0x202E) ||
                      (code >= 0x2066 && code <= 0x2069);
    if (c0 || del || c1 || bidi) {
      char what[64];
      std::snprintf(what, sizeof what, "U+%04X at offset %zu",
                    static_cast<unsigned>(code), offset);
      return what;
    }
    // Adds the code point's length in UTF-8, so offsets count bytes of the text: a tab after one
    // two-byte letter is reported at offset 2.
    offset += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return "";
}

}  // namespace tagstamp
