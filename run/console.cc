/*
 * Both writers send bytes straight to standard output and advance one shared column only after the
 * write succeeds; that column decides whether the next item of a line wraps.
 */
#include "run/console.h"

#include <cstdint>

#include "textfile/channel.h"
#include "textfile/os_error.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

// Characters on the current console line.
std::int64_t column = 0;

ErrorCode WriteAllOut(std::string_view bytes) {
  const OsResult written = WriteAll(kStandardOutput, bytes);
  return written.error != 0 ? WriteError(written.error) : ErrorCode::kNone;
}

ErrorCode WriteItem(std::string_view item) {
  const auto size = static_cast<std::int64_t>(item.size());
  // With 32 characters on the line, 48 more reach 80 and stay, 49 wrap. At column 0 even a longer
  // item goes out whole, without an empty line first.
  if (column > 0 && column + size > kConsoleWidth) {
    RETURN_IF_FAILED(WriteAllOut(kLineEnd));
    column = 0;
  }
  RETURN_IF_FAILED(WriteAllOut(item));
  column += size;
  return ErrorCode::kNone;
}

}  // namespace

ErrorCode WriteConsoleLine(std::initializer_list<std::string_view> items) {
  for (const std::string_view item : items) {
    RETURN_IF_FAILED(WriteItem(item));
  }
  RETURN_IF_FAILED(WriteAllOut(kLineEnd));
  column = 0;
  return ErrorCode::kNone;
}

ErrorCode WriteConsoleBytes(std::string_view bytes) {
  RETURN_IF_FAILED(WriteAllOut(bytes));
  column += static_cast<std::int64_t>(bytes.size());
  return ErrorCode::kNone;
}

void ResetConsoleColumn() { column = 0; }

}  // namespace tagstamp
