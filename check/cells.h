// A record's bytes as the checker draws them under its byte ruler: one cell
// a byte, so that the ruler stays true. A control byte is its picture (␛ for
// ESC), shown rather than obeyed; a character of several bytes is the
// character and then a filler for each further byte; a byte that is no text
// in the code page is U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "companion/decode.h"

namespace tagstamp {

std::vector<std::string> CellsOf(std::string_view bytes, Decoder* decoder);

// UTF-8 text with each control byte as its picture.
std::string Pictured(std::string_view utf8);

// The UTF-8 of text (shown as ShownText shows it) in at most `width`
// characters; a text cut short ends in "…".
std::string FitTo(std::string_view text, std::size_t width);

// How many characters UTF-8 text holds.
std::size_t CharactersIn(std::string_view text);

}  // namespace tagstamp
