// Simulated time. The chip counts E cycles from power-on; the serial line and
// the programs that drive the target think in seconds. The E clock is fixed
// at 2 MHz (8 MHz crystal), the frequency the boot ROM's baud choices and the
// EEPROM's 10 ms programming time are given for.
#pragma once

#include <cmath>
#include <cstdint>

namespace hc11::chip {

using Cycles = std::uint64_t;

inline constexpr double eClockHz = 2'000'000.0;

constexpr double toSeconds(Cycles cycles) { return static_cast<double>(cycles) / eClockHz; }
constexpr double toSeconds(double cycles) { return cycles / eClockHz; }
constexpr double cyclesIn(double seconds) { return seconds * eClockHz; }

// The first whole cycle at or after a point in time given in cycles.
inline Cycles ceilCycles(double cycles) {
  return cycles <= 0.0 ? 0 : static_cast<Cycles>(std::ceil(cycles));
}

}  // namespace hc11::chip
