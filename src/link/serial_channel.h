// The one link to the target: COM1 or COM2 at 1200 baud, 8 data bits, no
// parity, 1 stop bit, bytes unchanged both ways, no handshake line watched.
#pragma once

#include <string>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// "com1:1200,N,8,1,BIN,CD0,CS0,DS0,OP0,RS" for port digit 1.
std::string portSpec(char portDigit);

// Opens the port that `portText` names with its fixed settings, discarding
// whatever the port held.
void openChannel(Platform& platform, const std::string& portText);

}  // namespace hc11
