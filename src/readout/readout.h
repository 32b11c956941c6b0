// The running hexadecimal view of what the target echoes.
#pragma once

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Shows the byte just exchanged: the address at the start of a row, the
// first echoed byte in hex (highlighted when the echo is not exactly the
// byte sent), and the character column after the sixteenth byte.
void showReadoutByte(RunState& state, Console& console);

// Writes the character column of the current row at column 59 and ends the
// line.
void finishReadoutRow(RunState& state, Console& console);

}  // namespace hc11
