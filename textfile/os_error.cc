#include "textfile/os_error.h"

#include <cerrno>

namespace tagstamp {
namespace {

// Another process holds the file: the nearest Linux has to a sharing or lock
// conflict.
bool IsConflict(int error) {
  return error == ETXTBSY || error == EBUSY || error == EAGAIN ||
         error == EWOULDBLOCK;
}

bool IsRefusedAccess(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EISDIR;
}

// Opening an existing file, for reading or for writing, is refused for the
// same kinds of reasons; only what is left over differs.
ErrorCode OpenError(int error, bool directoryMissing, ErrorCode otherwise) {
  if (error == ENOTDIR || (error == ENOENT && directoryMissing)) {
    return ErrorCode::kPathNotFound;
  }
  if (error == ENAMETOOLONG) {
    return ErrorCode::kBadFileName;
  }
  if (IsConflict(error)) {
    return ErrorCode::kPermissionDenied;
  }
  if (IsRefusedAccess(error)) {
    return ErrorCode::kPathFileAccessError;
  }
  return otherwise;
}

}  // namespace

ErrorCode OpenForReadingError(int error, bool directoryMissing) {
  return OpenError(error, directoryMissing, ErrorCode::kFileNotFound);
}

ErrorCode OpenExistingForWritingError(int error, bool directoryMissing) {
  return OpenError(error, directoryMissing, ErrorCode::kTooManyFiles);
}

ErrorCode CreateError(int error) {
  if (error == ENOTDIR || error == ENOENT) {
    return ErrorCode::kPathNotFound;
  }
  if (error == ENAMETOOLONG) {
    return ErrorCode::kBadFileName;
  }
  // EEXIST: the name was taken after all, and create-only never opens an
  // existing file.
  if (error == EACCES || error == EPERM || error == EROFS || error == EEXIST ||
      error == EISDIR) {
    return ErrorCode::kPathFileAccessError;
  }
  return ErrorCode::kTooManyFiles;
}

ErrorCode ReadError(int error) {
  return IsConflict(error) ? ErrorCode::kPermissionDenied
                           : ErrorCode::kPathFileAccessError;
}

ErrorCode WriteError(int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    return ErrorCode::kDiskFull;
  }
  return IsConflict(error) ? ErrorCode::kPermissionDenied
                           : ErrorCode::kPathFileAccessError;
}

ErrorCode CloseError(int /*error*/) { return ErrorCode::kPathFileAccessError; }

}  // namespace tagstamp
