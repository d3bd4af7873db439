// The keyboard interrupt: SIGINT is noted by a handler and acted on at the
// start of the next step, by the break action installed here.
#pragma once

namespace tagstamp {

// Installs the SIGINT handler and the break action, and ignores SIGPIPE and
// SIGXFSZ, so that writing to a closed pipe or past the file-size limit is a
// failed step rather than a killed run.
void InstallBreakHandling();

// What a break does: "*Break*", every channel closed (what was written stays
// written), and, only when standard input and output are both terminals, a
// prompt and one key. Ends the program with exit status 0.
[[noreturn]] void CarryOutBreak();

}  // namespace tagstamp
