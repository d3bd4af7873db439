// Sorts the operating system's refusals (errno values) into the program's
// error codes, one small table per kind of call.
#pragma once

#include "base/error.h"

namespace tagstamp {

// `directoryMissing`: resolving the name found a directory of its path
// missing, so a "no such entry" refusal means the path, not the file.
ErrorCode OpenForReadingError(int error, bool directoryMissing);
ErrorCode OpenExistingForWritingError(int error, bool directoryMissing);
ErrorCode CreateError(int error);
ErrorCode ReadError(int error);
ErrorCode WriteError(int error);
ErrorCode CloseError(int error);

}  // namespace tagstamp
