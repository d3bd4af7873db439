// The break flag that a keyboard interrupt raises, and the break action that
// the run installs at start. The flag is only noted by the signal handler and
// acted on by CheckBreak at the start of the next step.
#pragma once

namespace tagstamp {

using BreakAction = void (*)();

// Raises the flag; safe to call from a signal handler.
void RaiseBreak();
bool BreakRaised();
// Lowers the flag again (tests only need this).
void LowerBreak();
// The action carried out when a step finds the flag raised; it does not
// return. Without one installed, a raised flag is ignored.
void SetBreakAction(BreakAction action);
BreakAction CurrentBreakAction();

}  // namespace tagstamp
