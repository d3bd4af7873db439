// Tests only: lets GoogleTest print a failed code as "kBadFileMode (54)".
// Kept out of the programs, which never print a code, so that they do not
// carry the stream library.
#include <ostream>

#include "base/error.h"

namespace tagstamp {
namespace {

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

void PrintTo(ErrorCode code, std::ostream* os) {
  *os << CodeName(code) << " (" << static_cast<int>(code) << ")";
}

}  // namespace tagstamp
