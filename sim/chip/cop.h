// The computer operating properly watchdog.
#pragma once

#include <cstdint>
#include <optional>

#include "chip/clock.h"

namespace hc11::chip {

// The watchdog counts a free-running E/2^15 clock (16.384 ms at 2 MHz) into a
// divider that CR1:CR0 in OPTION sets to 1, 4, 16 or 64. Writing $55 and then
// $AA to COPRST clears the divider but not the E/2^15 clock, so a time-out
// comes between rate and rate + 1 ticks after the last service (M68HC11
// Reference Manual, 5.2.2). Whether it is on at all is CONFIG's NOCOP bit,
// read at reset; whether it may reset the chip is the chip's business (DISR).
class Cop {
 public:
  static constexpr Cycles tickCycles = Cycles{1} << 15;

  void reset(Cycles now, bool enabled);
  bool enabled() const { return enabled_; }

  void writeCoprst(std::uint8_t value, Cycles now);
  // Treat a time-out that was not allowed to reset the chip as a restart.
  void restart(Cycles at) { clearedAt_ = at; }

  // When the watchdog runs out, at the rate `crBits` selects.
  std::optional<Cycles> timeoutAt(std::uint8_t crBits) const;

 private:
  Cycles resetAt_ = 0;
  Cycles clearedAt_ = 0;
  bool armed_ = false;
  bool enabled_ = false;
};

}  // namespace hc11::chip
