/*
 * Holds the break flag and the action to run for it.
 */
#include "base/interrupt.h"

#include <csignal>

namespace tagstamp {
namespace {

// Volatile sig_atomic_t, because a signal handler may set it while other code runs.
volatile std::sig_atomic_t breakRaised = 0;
BreakAction breakAction = nullptr;

}  // namespace

void RaiseBreak() { breakRaised = 1; }

bool BreakRaised() { return breakRaised != 0; }

void LowerBreak() { breakRaised = 0; }

void SetBreakAction(BreakAction action) { breakAction = action; }

BreakAction CurrentBreakAction() { return breakAction; }

}  // namespace tagstamp
