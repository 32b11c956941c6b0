// Start-up: the command line, the help screen, the port digit, the error
// texts and the envoy's file name.
#pragma once

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Fills the start-up fields of `state`; shows the help screen and ends the
// run when the command line asks for it.
void startUp(RunState& state, Platform& platform);

// Clears the screen, prints the help text and ends the run.
[[noreturn]] void showHelp(Platform& platform);

}  // namespace hc11
