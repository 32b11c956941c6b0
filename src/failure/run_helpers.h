// The two steps every end of the run shares: closing what is open, and
// waiting for one key.
#pragma once

#include <string>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Closes LATEST.S19 (if open) and the serial channel (if open).
void closeAll(RunState& state, Platform& platform);

// Polls the keyboard until a key arrives, blocking between polls. When the
// keyboard can never deliver a key (redirected input that has ended), says
// so and ends the run with the failure status.
Key waitForKey(RunState& state, Platform& platform);

}  // namespace hc11
