/*
 * Makes text fit to show in a message: ordinary characters pass through, while control characters
 * and bytes that are not valid UTF-8 become visible escapes. ShownText walks the text by
 * sequences, using the lead byte for the length and FirstNonUtf8 for validity before it decodes.
 */
#include "companion/shown_text.h"

#include <cstdio>

#include "companion/decode.h"

namespace tagstamp {
namespace {

// The length of the UTF-8 sequence that `lead` begins, or 0 when no
// sequence begins with it.
std::size_t SequenceLength(unsigned char lead) {
  // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// The character of a sequence that FirstNonUtf8 found valid.
char32_t CodeOf(std::string_view sequence) {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(sequence[i]));
  };
  const char32_t leadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  // The mask is picked by length. For E2 80 8E it leaves 2, and the loop makes 0x80, then 0x200E.
  char32_t code = byte(0) & leadBits[sequence.size()];
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    code = code << 6 | (byte(i) & 0x3F);
  }
  return code;
}

}  // namespace

bool IsHiddenControl(char32_t code) {
  // Besides the control codes, these are the marks that change the direction of text and could
  // reorder a message on screen.
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C ||
         code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&](const char* format, unsigned value) {
    char written[8];
    std::snprintf(written, sizeof written, format, value);
    shown += written;
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if (IsHiddenControl(lead)) {
        escape("\\x%02x", lead);
      } else {
        shown += text[at];
      }
      ++at;
      continue;
    }
    const std::size_t length = SequenceLength(lead);
    const std::string_view sequence = text.substr(at, length);
    // A sequence cut off by the end of the text comes out shorter than its length. Only the lead
    // is escaped, so valid characters right after it are still shown.
    if (length == 0 || sequence.size() < length ||
        FirstNonUtf8(sequence) != std::string_view::npos) {
      escape("\\x%02x", lead);
      ++at;
      continue;
    }
    if (const char32_t code = CodeOf(sequence); IsHiddenControl(code)) {
      escape("\\u%04X", static_cast<unsigned>(code));
    } else {
      shown += sequence;
    }
    at += length;
  }
  return shown;
}

}  // namespace tagstamp
