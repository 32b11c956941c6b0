// Wire-timed installs: how close kavlen and tormid come to the shortest
// time a 1200-baud line allows, beside the plain C client.
#pragma once

#include "options.h"
#include "report.h"
#include "sim_log.h"

namespace hc11::bench {

// hc11sim logs this when boot byte 0 has shifted in: a hold-back of 0 ms on
// echo 1 changes nothing on the line and gives that moment a log line.
inline constexpr std::string_view bootByte0Marker = "fault: echo 1 (boot byte 0) late by 0 ms";

// hc11sim's arguments for a wire-timed install of `p`, with the marker.
std::vector<std::string> wireSimArgs(const Program& p);

void runWireSection(const Options& opt, Report& report);

}  // namespace hc11::bench
