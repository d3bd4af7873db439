#include "base/error.h"

#include <ostream>

#include "base/interrupt.h"

namespace tagstamp {
namespace {

ErrorCode lastError = ErrorCode::kNone;

const char* CodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNone:
      return "kNone";
    case ErrorCode::kOutOfStringSpace:
      return "kOutOfStringSpace";
    case ErrorCode::kBadFileNameOrNumber:
      return "kBadFileNameOrNumber";
    case ErrorCode::kFileNotFound:
      return "kFileNotFound";
    case ErrorCode::kBadFileMode:
      return "kBadFileMode";
    case ErrorCode::kFileAlreadyOpen:
      return "kFileAlreadyOpen";
    case ErrorCode::kDiskFull:
      return "kDiskFull";
    case ErrorCode::kInputPastEndOfFile:
      return "kInputPastEndOfFile";
    case ErrorCode::kBadFileName:
      return "kBadFileName";
    case ErrorCode::kTooManyFiles:
      return "kTooManyFiles";
    case ErrorCode::kDeviceUnavailable:
      return "kDeviceUnavailable";
    case ErrorCode::kPermissionDenied:
      return "kPermissionDenied";
    case ErrorCode::kPathFileAccessError:
      return "kPathFileAccessError";
    case ErrorCode::kPathNotFound:
      return "kPathNotFound";
  }
  return "unknown";
}

}  // namespace

ErrorCode LastError() { return lastError; }

void ClearLastError() { lastError = ErrorCode::kNone; }

void Record(ErrorCode result) {
  if (Failed(result)) {
    lastError = result;
  }
}

void PrintTo(ErrorCode code, std::ostream* os) {
  *os << CodeName(code) << " (" << static_cast<int>(code) << ")";
}

void CheckBreak() {
  if (!BreakRaised()) {
    return;
  }
  if (const BreakAction action = CurrentBreakAction(); action != nullptr) {
    action();
  }
}

}  // namespace tagstamp
