/*
 * Keeps the last failure code and runs the installed break action.
 */
#include "base/error.h"

#include "base/interrupt.h"

namespace tagstamp {
namespace {

ErrorCode lastError = ErrorCode::kNone;

}  // namespace

ErrorCode LastError() { return lastError; }

void ClearLastError() { lastError = ErrorCode::kNone; }

void Record(ErrorCode result) {
  if (Failed(result)) {
    lastError = result;
  }
}

void CheckBreak() {
  if (!BreakRaised()) {
    return;
  }
  // The flag stays raised here, so an action that returns without lowering it runs again.
  if (const BreakAction action = CurrentBreakAction(); action != nullptr) {
    action();
  }
}

}  // namespace tagstamp
