// hc11sim's command line: the options and faults it takes, parsed into one
// SimOptions, and the usage text.
#pragma once

#include <cstdint>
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
  // With --cpu: once the installed program runs, a host that opens the port
  // again finds it running; no reset on the open.
  bool keepRunning = false;

  // Run the program an EEPROM image holds, as the board does after an
  // installation (hc11sim --run).
  bool run = false;
  std::string eeprom;                  // the image: a --dump file or S-records
  std::optional<std::uint8_t> config;  // CONFIG; the factory value when unset
  // Chip time runs as fast as the computer allows instead of with the clock.
  bool fast = false;
  // The e2 too starts through the boot ROM's jump to the start of EEPROM, as
  // the a1 always does.
  bool bootstrap = false;
  std::optional<double> runFor;  // chip seconds, then leave

  Micros idleReset = 3'000'000;
  Micros resetDelay = 20'000;
  FaultPlan faults;
};

struct ParsedOptions {
  SimOptions options;
  bool help = false;
  bool version = false;  // --version: the name and version, one line
  std::optional<std::string> error;
};

// Command line without the program name. Options take their value as the
// next argument or after '='.
ParsedOptions parseOptions(const std::vector<std::string_view>& args);

std::string usageText();

}  // namespace hc11::sim
