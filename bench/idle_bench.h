// kavlen in its reset wait: what a program that waits for the operator
// costs the machine.
#pragma once

#include "options.h"
#include "report.h"

namespace hc11::bench {

// Adds the wait's row to the CPU table.
void runIdleSection(const Options& opt, Report& report);

}  // namespace hc11::bench
