// Error codes, the process-wide LastError slot, and Step, the one place where
// a step of a routine begins, runs and records its failure.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <new>
#include <type_traits>

namespace tagstamp {

// The codes a failing operation gives, each with its fixed number. They never
// reach any output; only whether LastError is 0 is ever asked, and tests name
// them.
enum class [[nodiscard]] ErrorCode : std::uint8_t{
    kNone = 0,
    kOutOfStringSpace = 14,
    kBadFileNameOrNumber = 52,
    kFileNotFound = 53,
    kBadFileMode = 54,
    kFileAlreadyOpen = 55,
    kDiskFull = 61,
    kInputPastEndOfFile = 62,
    kBadFileName = 64,
    kTooManyFiles = 67,
    kDeviceUnavailable = 68,
    kPermissionDenied = 70,
    kPathFileAccessError = 75,
    kPathNotFound = 76,
};

constexpr bool Failed(ErrorCode code) { return code != ErrorCode::kNone; }

// The code of the most recent failure, kNone when none is recorded.
ErrorCode LastError();
void ClearLastError();
// A failure replaces the slot; success keeps it as it is.
void Record(ErrorCode result);

// Lets GoogleTest print failures as "kBadFileMode (54)"; defined for the
// tests only (base/print_error.cc).
void PrintTo(ErrorCode code, std::ostream* os);

// Carries out the break when the flag is raised; otherwise does nothing.
void CheckBreak();

// Looks at the break flag (and carries out the break when it is set), runs
// the action, and records the code it returns. An action that returns nothing
// has no failure of its own: it is a routine that records its steps itself.
// Input can make a text as long as memory allows, so running out of memory
// is a failure like any other: kOutOfStringSpace for the step that asked for
// more, whose rest is dropped, and the routine goes on.
template <typename Action>
void Step(Action&& action) {
  CheckBreak();
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Action>>) {
      action();
    } else {
      Record(action());
    }
  } catch (const std::bad_alloc&) {
    Record(ErrorCode::kOutOfStringSpace);
  }
}

}  // namespace tagstamp

#define RETURN_IF_FAILED(expr)                      \
  do {                                              \
    const ::tagstamp::ErrorCode macroCode = (expr); \
    if (::tagstamp::Failed(macroCode)) {            \
      return macroCode;                             \
    }                                               \
  } while (false)
