// The conversation with the target: reset wait, envoy download, the command
// bytes and the installation pass.
#pragma once

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Runs from the reset prompt (or, after a receive fault restarted it, from
// the banner) until the envoy is loaded and the three command bytes were
// echoed without a difference. Failed phases go back to the reset prompt.
void bootloadCycle(RunState& state, Platform& platform, bool startAtBanner);

// Prints the reset prompt and waits for the target's sign of life: a byte of
// any value, or a receive fault. ESC ends the run.
void waitForReset(RunState& state, Platform& platform);

// The banner, the one-second pause, the loading line and the three tones.
void showBanner(RunState& state, Platform& platform);

// The opening 0xFF and the 256 envoy bytes; the outcome is in linkStatus.
void bootloadEnvoy(RunState& state, Platform& platform);

// Count high, count low and the mode byte; the outcome is in linkStatus.
void sendCommands(RunState& state, Platform& platform);

// The data bytes of LATEST.S19, at most the profile's capacity.
void installImage(RunState& state, Platform& platform);

}  // namespace hc11
