#include "chip/cop.h"

namespace hc11::chip {

void Cop::reset(Cycles now, bool enabled) {
  resetAt_ = now;
  clearedAt_ = now;
  armed_ = false;
  enabled_ = enabled;
}

void Cop::writeCoprst(std::uint8_t value, Cycles now) {
  if (value == 0x55) {
    armed_ = true;
  } else if (value == 0xAA && armed_) {
    armed_ = false;
    clearedAt_ = now;
  }
}

std::optional<Cycles> Cop::timeoutAt(std::uint8_t crBits) const {
  if (!enabled_) return std::nullopt;
  const Cycles rate = Cycles{1} << (2 * (crBits & 3U));
  const Cycles tickOfClear = (clearedAt_ - resetAt_) / tickCycles;
  return resetAt_ + (tickOfClear + rate + 1) * tickCycles;
}

}  // namespace hc11::chip
