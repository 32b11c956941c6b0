// Many installs at once, as when a class set or a small production run is
// programmed from one PC with one adapter and one installer per board: N
// kavlen, each in its own terminal against its own wire-timed hc11sim, and
// one install alone in the same run for comparison.
#pragma once

#include "options.h"
#include "report.h"

namespace hc11::bench {

void runScaleSection(const Options& opt, Report& report);

}  // namespace hc11::bench
