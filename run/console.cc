#include "run/console.h"

#include <cstdint>

#include "textfile/channel.h"
#include "textfile/os_error.h"

namespace tagstamp {
namespace {

constexpr int kStandardOutput = 1;

// Characters on the current console line.
std::int64_t column = 0;

ErrorCode WriteItem(std::string_view item) {
  const auto size = static_cast<std::int64_t>(item.size());
  if (column > 0 && column + size > kConsoleWidth) {
    RETURN_IF_FAILED(WriteAll(kStandardOutput, kLineEnd));
    column = 0;
  }
  RETURN_IF_FAILED(WriteAll(kStandardOutput, item));
  column += size;
  return ErrorCode::kNone;
}

}  // namespace

ErrorCode WriteConsoleLine(std::initializer_list<std::string_view> items) {
  for (const std::string_view item : items) {
    RETURN_IF_FAILED(WriteItem(item));
  }
  RETURN_IF_FAILED(WriteAll(kStandardOutput, kLineEnd));
  column = 0;
  return ErrorCode::kNone;
}

ErrorCode WriteConsoleBytes(std::string_view bytes) {
  RETURN_IF_FAILED(WriteAll(kStandardOutput, bytes));
  column += static_cast<std::int64_t>(bytes.size());
  return ErrorCode::kNone;
}

void ResetConsoleColumn() { column = 0; }

}  // namespace tagstamp
