// The receive queue moved to platform/ when the Windows port came to share
// it; this name stays for the code that includes it from here.
#pragma once

#include "platform/serial_receive.h"
