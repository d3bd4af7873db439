// A record's bytes as the checker draws them under its column ruler: one
// cell a byte, so that the ruler stays true. A control byte is its picture
// (␛ for ESC), shown rather than obeyed; a character of several bytes is
// the character and then a filler for each further byte, unless it is a
// control that would act on the terminal or the line (a C1 control, one
// that changes the direction of text), which is a picture too; a byte that
// is no text in the code page is U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "companion/decode.h"

namespace tagstamp {

std::vector<std::string> CellsOf(std::string_view bytes, Decoder* decoder);

// The UTF-8 of text in at most `width` characters; a text cut short ends in
// "…".
std::string FitTo(std::string_view text, std::size_t width);

// How many characters UTF-8 text holds.
std::size_t CharactersIn(std::string_view text);

}  // namespace tagstamp
