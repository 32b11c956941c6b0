// Wire-timed installs through real kernel serial drivers: kavlen in the
// driver tests' virtual machine on the 8250 UART and on an emulated FTDI
// adapter, hc11sim --wire on the host end, measured from the target's log
// against the same limit as the wire section.
#pragma once

#include "options.h"
#include "report.h"

namespace hc11::bench {

void runDriverSection(const Options& opt, Report& report);

}  // namespace hc11::bench
