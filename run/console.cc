#include "run/console.h"

#include <cstdint>

#include "textfile/channel.h"
#include "textfile/os_error.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

constexpr int kStandardOutput = 1;

// Characters on the current console line.
std::int64_t column = 0;

ErrorCode WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const OsResult written =
        Os().Write(kStandardOutput, bytes.data(), bytes.size());
    if (written.error != 0) {
      return WriteError(written.error);
    }
    if (written.value <= 0) {
      return ErrorCode::kDiskFull;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written.value));
  }
  return ErrorCode::kNone;
}

ErrorCode WriteItem(std::string_view item) {
  const auto size = static_cast<std::int64_t>(item.size());
  if (column > 0 && column + size > kConsoleWidth) {
    RETURN_IF_FAILED(WriteAll(kLineEnd));
    column = 0;
  }
  RETURN_IF_FAILED(WriteAll(item));
  column += size;
  return ErrorCode::kNone;
}

}  // namespace

ErrorCode WriteConsoleLine(std::initializer_list<std::string_view> items) {
  for (const std::string_view item : items) {
    RETURN_IF_FAILED(WriteItem(item));
  }
  RETURN_IF_FAILED(WriteAll(kLineEnd));
  column = 0;
  return ErrorCode::kNone;
}

ErrorCode WriteConsoleBytes(std::string_view bytes) {
  RETURN_IF_FAILED(WriteAll(bytes));
  column += static_cast<std::int64_t>(bytes.size());
  return ErrorCode::kNone;
}

void ResetConsoleColumn() { column = 0; }

}  // namespace tagstamp
