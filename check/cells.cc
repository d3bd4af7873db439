#include "check/cells.h"

#include "companion/shown_text.h"

namespace tagstamp {
namespace {

constexpr std::string_view kFiller = "\xC2\xB7";      // ·
constexpr std::string_view kNoText = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kHidden = "\xE2\x96\xA1";  // □

// The picture of a control byte: U+2400 and on, U+2421 for DEL.
std::string PictureOf(unsigned char byte) {
  const unsigned code = byte == 127 ? 0x2421 : 0x2400 + byte;
  return {static_cast<char>(0xE0 | (code >> 12)),
          static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code of the one character that `utf8` (valid UTF-8) holds.
char32_t CodeOf(std::string_view utf8) {
  const auto first = static_cast<unsigned char>(utf8.front());
  if (first < 0x80) {
    return first;
  }
  const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
  char32_t code = first & (0x3F >> more);
  for (int i = 1; i <= more && static_cast<std::size_t>(i) < utf8.size(); ++i) {
    code =
        (code << 6) |
        (static_cast<unsigned char>(utf8[static_cast<std::size_t>(i)]) & 0x3F);
  }
  return code;
}

}  // namespace

std::vector<std::string> CellsOf(std::string_view bytes, Decoder* decoder) {
  std::vector<std::string> cells;
  cells.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 32 || byte == 127) {
      cells.push_back(PictureOf(byte));
      ++at;
      continue;
    }
    if (byte < 128) {
      cells.emplace_back(1, static_cast<char>(byte));
      ++at;
      continue;
    }
    // The shortest run from here, up to four bytes, that is one character.
    std::size_t length = 0;
    std::string character;
    for (std::size_t size = 1; size <= 4 && at + size <= bytes.size(); ++size) {
      std::string text;
      std::size_t bad = 0;
      if (decoder->DecodeAll(bytes.substr(at, size), &text, &bad) &&
          !text.empty()) {
        length = size;
        character = text;
        break;
      }
    }
    if (length == 0) {
      cells.emplace_back(kNoText);
      ++at;
      continue;
    }
    cells.emplace_back(IsHiddenControl(CodeOf(character)) ? kHidden
                                                          : character);
    for (std::size_t i = 1; i < length; ++i) {
      cells.emplace_back(kFiller);
    }
    at += length;
  }
  return cells;
}

std::size_t CharactersIn(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    count += IsContinuation(static_cast<unsigned char>(byte)) ? 0 : 1;
  }
  return count;
}

std::string FitTo(std::string_view text, std::size_t width) {
  if (CharactersIn(text) <= width) {
    return std::string(text);
  }
  // A cut value ends in an ellipsis, so that it is never read as the value
  // itself; one cell is too narrow to say that, and keeps the first character.
  const std::size_t kept = width > 1 ? width - 1 : width;
  std::string fitted;
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!IsContinuation(byte)) {
      if (count == kept) {
        break;
      }
      ++count;
    }
    fitted += text[at];
  }
  return width > 1 ? fitted + "\xE2\x80\xA6" : fitted;  // …
}

}  // namespace tagstamp
