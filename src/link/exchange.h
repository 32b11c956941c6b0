// The echo-checked exchange: one byte out, then a wait for whatever the
// target sends back, compared with the byte and shown in the readout.
#pragma once

#include <cstdint>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// How long one byte may wait for its echo.
inline constexpr double echoTimeoutSeconds = 29.0;

// Writes `byte` and waits for its echo (see awaitEcho). Returns only after an
// echo was read; a receive fault restarts the bootload cycle, a missing echo
// ends the run.
void sendByte(RunState& state, Platform& platform, std::uint8_t byte);

// Waits for the echo of `state.sentByte`, compares it and shows it.
void awaitEcho(RunState& state, Platform& platform);

// The exchange one byte ahead: `writeAhead` sends a byte without waiting and
// returns the clock reading its echo's wait counts from; `awaitOwnEcho`
// takes exactly the next byte received as the echo of `byte` (bytes that
// came with it stay for the bytes after), with the timeout, the receive
// fault and the readout of awaitEcho.
double writeAhead(RunState& state, Platform& platform, std::uint8_t byte);
void awaitOwnEcho(RunState& state, Platform& platform, std::uint8_t byte, double sentAt);

}  // namespace hc11
