// The 9600-baud data pass (--fast) on the emulated chip running our envoy:
// each install against its own limit, the cells' real pulses, and against
// the same install at 1200 baud.
#pragma once

#include "options.h"
#include "report.h"

namespace hc11::bench {

void runFastSection(const Options& opt, Report& report);

}  // namespace hc11::bench
