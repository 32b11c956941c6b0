// Turnaround without wire timing: how quickly kavlen answers an echo, as
// the target sees it, run after run beside the plain C client; the values
// go to a CSV and a plot.
#pragma once

#include "options.h"
#include "report.h"

namespace hc11::bench {

void runTurnaroundSection(const Options& opt, Report& report);

}  // namespace hc11::bench
