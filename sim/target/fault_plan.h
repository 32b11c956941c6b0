// The faults the targets can be told to make (stuck cells, silence, stray,
// double, late and FF echoes, hang-ups), each limited to its first N
// occasions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chip/variant.h"

namespace hc11::sim {

using Micros = std::int64_t;
// The part, and its EEPROM window, as the chip model names them.
using chip::EepromWindow;
using chip::Variant;

// Limits a fault to the first N occasions (sessions, or data passes for a
// stuck cell) so that a host's retry can succeed; unlimited when empty.
struct FaultLimit {
  std::optional<unsigned> first;

  bool activeIn(unsigned occasion) const { return !first || occasion <= *first; }
};

// A cell whose bits outside `mask` no longer program: they read 1 after
// any write, so the cell holds value | ~mask.
struct StuckCell {
  std::uint16_t address = 0;
  std::uint8_t mask = 0xFF;
  FaultLimit limit;  // counted in data passes
};

// Faults keyed on an echo number. Echoes are numbered per session (a session
// starts at each reset): 1-256 are the boot bytes' echoes, 257-259 the
// count and mode echoes, 260 onwards the data echoes. The FF is not echoed
// and so has no number.
struct EchoFault {
  unsigned echo = 0;
  FaultLimit limit;  // counted in sessions
};

struct StrayFault {
  unsigned echo = 0;
  std::uint8_t value = 0;
  FaultLimit limit;
};

struct LateFault {
  unsigned echo = 0;
  Micros delay = 0;
  FaultLimit limit;
};

// Keyed on the number of bytes received since the reset, the FF being byte 1.
struct HangupFault {
  unsigned bytes = 0;
  FaultLimit limit;
};

struct FaultPlan {
  std::vector<StuckCell> stuck;
  std::vector<EchoFault> silentAfter;
  std::vector<StrayFault> strays;
  std::vector<EchoFault> doubleEchoes;
  std::optional<FaultLimit> echoFf;
  std::vector<LateFault> lateEchoes;
  std::vector<HangupFault> hangups;

  bool empty() const;
  // One line per fault, for the log.
  std::vector<std::string> describe() const;
};

// Parsers for the command-line forms. Each returns an error message, or
// nothing on success. Addresses, masks and byte values are hexadecimal (with
// or without 0x); echo numbers, byte counts and milliseconds are decimal.
std::optional<std::string> parseStuck(std::string_view text, EepromWindow window, StuckCell& out);
std::optional<std::string> parseEchoFault(std::string_view text, EchoFault& out);
std::optional<std::string> parseStray(std::string_view text, StrayFault& out);
std::optional<std::string> parseLate(std::string_view text, LateFault& out);
std::optional<std::string> parseHangup(std::string_view text, HangupFault& out);
std::optional<std::string> parseLimit(std::string_view text, FaultLimit& out);

// Number helpers shared with the option parser.
std::optional<unsigned long> parseDecimal(std::string_view text);
std::optional<unsigned long> parseHex(std::string_view text);

}  // namespace hc11::sim
