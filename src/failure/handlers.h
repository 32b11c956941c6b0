// The five error handlers, the report for a failure with no handler in
// force, and the final exit prompt through which the handlers end a run.
#pragma once

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// The one outcome a handler can hand back and let the run go on with.
enum class Outcome { treatAsReset };

// Thrown by the echo-wait handler when a receive failure abandons the
// exchange; the attempt catches it and starts the bootload cycle again at
// its banner step.
struct RestartCycle {};

// Hands `failure` to the handler in force in `state`. Returns only when the
// reset-wait handler treats a receive fault as the target's reset; a receive
// fault in an echo wait throws RestartCycle; every other path ends the run.
Outcome routeFailure(RunState& state, Platform& platform, const PlatformFailure& failure);

// The report for a failure that no handler catches: one line naming the
// failure and its place, everything closed, and (only when a person is at
// the console) a wait for a key. Ends the run with the failure status.
[[noreturn]] void reportUnhandled(RunState& state, Platform& platform,
                                  const PlatformFailure& failure);

// "Press [ESC] to return to editor.", a wait for ESC, everything closed, and
// the end of the run with `status`.
[[noreturn]] void exitToEditor(RunState& state, Platform& platform, int status);

}  // namespace hc11
