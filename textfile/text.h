// Byte-string operations shared by the command line, the settings and the
// conversion. A character is one byte, a blank is the space byte alone, and
// positions are 1-based.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tagstamp {

inline constexpr char kBlank = ' ';

// Only a to z change.
constexpr char UpperCaseByte(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A')
                                    : byte;
}
std::string UpperCase(std::string_view text);

// Whether two texts are the same once their letters a to z are upper-cased:
// the one way the programs match names, choices and words without regard
// to case.
bool SameLetters(std::string_view a, std::string_view b);

// Remove blanks (space only; tabs stay) from the start, the end, or both.
// Inline, as every copied line and every field passes here, and most begin
// and end in no blank.
inline std::string_view TrimLeadingBlanks(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && text[first] == kBlank) {
    ++first;
  }
  return text.substr(first);
}
inline std::string_view TrimTrailingBlanks(std::string_view text) {
  std::size_t size = text.size();
  while (size > 0 && text[size - 1] == kBlank) {
    --size;
  }
  return std::string_view(text.data(), size);
}
inline std::string_view TrimBlanks(std::string_view text) {
  return TrimTrailingBlanks(TrimLeadingBlanks(text));
}

// The 1-based position of the first occurrence of pattern in text at or after
// start, or 0 when there is none. An empty pattern is found at start itself
// whenever start is at most the length of text plus 1. Start must be at least
// 1; no caller passes less, and a smaller start finds nothing.
std::int64_t FindText(std::string_view pattern, std::string_view text,
                      std::int64_t start);

// The bytes from 1-based position start, length bytes long, cut short at the
// end of text; empty when start lies beyond the end. Start is at least 1 and
// length at least 0.
std::string_view Substring(std::string_view text, std::int64_t start,
                           std::int64_t length);

// Moves the kWidth bytes at offset `at` of `from` to the same offset of `to`.
template <std::size_t kWidth>
void MoveChunk(char* to, const char* from, std::size_t at) {
  char chunk[kWidth];
  std::memcpy(chunk, from + at, kWidth);
  std::memcpy(to + at, chunk, kWidth);
}

// Copies `size` bytes from `from` to `to` (which do not overlap) and gives
// the end of the copy. The copies here are short (labels, values, lines of
// text), and a call to memcpy costs more than they do, so up to 64 bytes are
// moved inline, in at most four moves that may overlap one another; nothing
// outside the two ranges is read or written.
inline char* CopyBytes(char* to, const char* from, std::size_t size) {
  if (size >= 16) {
    if (size <= 32) {
      MoveChunk<16>(to, from, 0);
      MoveChunk<16>(to, from, size - 16);
    } else if (size <= 64) {
      MoveChunk<16>(to, from, 0);
      MoveChunk<16>(to, from, 16);
      MoveChunk<16>(to, from, size - 32);
      MoveChunk<16>(to, from, size - 16);
    } else {
      std::memcpy(to, from, size);
    }
  } else if (size >= 8) {
    MoveChunk<8>(to, from, 0);
    MoveChunk<8>(to, from, size - 8);
  } else if (size >= 4) {
    MoveChunk<4>(to, from, 0);
    MoveChunk<4>(to, from, size - 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
  return to + size;
}

}  // namespace tagstamp
