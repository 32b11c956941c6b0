#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chip/variant.h"
#include "target/fault_plan.h"

namespace hc11::sim {

struct SimOptions {
  Variant variant = Variant::e2;
  std::string link;
  std::string dump;
  std::string envoy;
  std::string log;
  std::string turnaroundCsv;
  bool wire = false;
  // Poll without sleeping while a host has the port open, so that a byte
  // from the host is seen, and an answer sent, within microseconds
  // instead of a wake-up later. Costs a core; for measurements.
  bool spin = false;
  // Run the downloaded envoy on the emulated chip instead of answering
  // with the built-in model of the boot ROM and the envoy.
  bool cpu = false;
  Micros idleReset = 3'000'000;
  Micros resetDelay = 20'000;
  FaultPlan faults;
};

struct ParsedOptions {
  SimOptions options;
  bool help = false;
  std::optional<std::string> error;
};

// Command line without the program name. Options take their value as the
// next argument or after '='.
ParsedOptions parseOptions(const std::vector<std::string_view>& args);

std::string usageText();

}  // namespace hc11::sim
