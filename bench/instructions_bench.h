// User-space instructions per exchanged byte: callgrind's count of two
// installs of different lengths by kavlen and by the plain C client, so the
// start-up and the envoy fall out of the difference.
#pragma once

#include <optional>
#include <string_view>

#include "options.h"
#include "report.h"

namespace hc11::bench {

// The total that a callgrind log reports ("Collected : N"), if it holds one.
std::optional<long long> collectedInstructions(std::string_view log);

void runInstructionsSection(const Options& opt, Report& report);

}  // namespace hc11::bench
