// How a run ends, and the one outcome that restarts the bootload cycle.
#pragma once

namespace hc11 {

// Exit statuses, so that a script or an editor can tell the ends apart.
enum ExitStatus : int {
  exitInstalled = 0,     // a good installation, or the help screen
  exitFailure = 1,       // every end through a failure report
  exitEchoErrors = 2,    // installed with differing echoes, not retried
  exitOperatorLeft = 3,  // ESC before installing
};

// Thrown when a receive failure in an echo wait abandons the exchange; the
// bootload cycle catches it and starts again at its banner step.
struct RestartCycle {};

}  // namespace hc11
