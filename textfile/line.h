// One line, as every reader of lines hands it over: the converter's channels,
// the companions' block reader, and the tests and the fuzzer, which feed
// bytes in pieces of any size.
#pragma once

#include <cstdint>
#include <string_view>

#include "textfile/line_scan.h"

namespace tagstamp {

struct Line {
  // The line's bytes, without its line end and its NULs.
  std::string_view text;
  // 1-based; every line counts, empty and lost ones too.
  std::int64_t number = 0;
  // The kinds of byte it holds, from a cursor that tells them; 0 from one
  // that does not.
  ByteKinds kinds = 0;
  // `text` views the buffer it was read from, and is valid until the buffer
  // is refilled. Otherwise it views the bytes of a line gathered across
  // refills or past a NUL, valid until the next line.
  bool inBuffer = false;
  // Memory ran out for the line: `text` is empty, and the line was passed
  // over to its end all the same, so that only this line is lost.
  bool lost = false;
};

}  // namespace tagstamp
