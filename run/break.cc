#include "run/break.h"

#include <cstdlib>

#include "base/interrupt.h"
#include "run/console.h"
#include "textfile/channel.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

constexpr int kPromptPauseMilliseconds = 500;

void NoteBreak(int /*signal*/) { RaiseBreak(); }

}  // namespace

void InstallBreakHandling() {
  // Writing to a closed pipe, or past the file-size limit, is a failed step
  // (61 for the limit, as a full disk); neither may kill the run.
  IgnoreSignalsOfFailedWrites();
  OnKeyboardInterrupt(NoteBreak);
  SetBreakAction(CarryOutBreak);
}

void CarryOutBreak() {
  DiscardPendingInput(kStandardInput);
  (void)WriteConsoleBytes("*Break*");
  (void)CloseAllChannels();
  if (IsTerminal(kStandardInput) && IsTerminal(kStandardOutput)) {
    // From before the prompt shows, any key the user presses is a key.
    EnterKeyMode(kStandardInput);
    (void)WriteConsoleBytes("\r\nHit any key to return to system");
    PauseMilliseconds(kPromptPauseMilliseconds);
    DiscardPendingInput(kStandardInput);
    ReadKey(kStandardInput);
    LeaveKeyMode();
    (void)WriteConsoleBytes("\r\n");
  }
  std::exit(0);
}

}  // namespace tagstamp
