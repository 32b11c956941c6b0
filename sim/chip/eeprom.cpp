#include "chip/eeprom.h"

#include <stdexcept>
#include <utility>

#include "chip/registers.h"

namespace hc11::chip {

Eeprom::Eeprom(Variant variant, std::uint8_t config)
    : variant_(variant),
      start_(eepromStart(variant, config)),
      enabled_((config & config::eeon) != 0),
      cells_(traits(variant).eepromSize, 0xFF),
      stuck_(traits(variant).eepromSize, 0x00) {
  reset();
}

void Eeprom::reset() {
  pprog_ = 0;
  latchedAddress_.reset();
  bprot_ = traits(variant_).hasBlockProtect ? 0x1F : 0x00;
}

bool Eeprom::contains(std::uint16_t address) const {
  return enabled_ && address >= start_ &&
         static_cast<std::size_t>(address - start_) < cells_.size();
}

std::uint8_t Eeprom::read(std::uint16_t address) const {
  const std::uint8_t cell = cells_[offsetOf(address)];
  return (pprog_ & bits::eelat) != 0 ? static_cast<std::uint8_t>(~cell) : cell;
}

void Eeprom::write(std::uint16_t address, std::uint8_t value) {
  if ((pprog_ & bits::eelat) == 0 || (pprog_ & bits::eepgm) != 0) return;
  latchedAddress_ = address;
  latchedData_ = value;
}

void Eeprom::writePprog(std::uint8_t value, Cycles now) {
  if (!traits(variant_).hasPprogBit5) value = static_cast<std::uint8_t>(value & ~bits::elat);
  if ((pprog_ & bits::eepgm) != 0) {
    // While the pump runs the other bits hold; only turning EEPGM off counts.
    if ((value & bits::eepgm) != 0) return;
    finishPulse(now);
  } else if ((value & bits::eepgm) != 0 && (pprog_ & bits::eelat) == 0) {
    // EEPGM needs EELAT already set: setting both in one write sets neither.
    value = static_cast<std::uint8_t>(value & ~(bits::eepgm | bits::eelat));
  }
  pprog_ = value;
  if ((value & bits::eepgm) != 0) pulseStart_ = now;
  if ((value & bits::eelat) == 0) latchedAddress_.reset();
}

bool EepromPulse::covers(std::uint16_t cell) const {
  switch (kind) {
    case Kind::program:
    case Kind::byteErase:
      return cell == address;
    case Kind::rowErase:
      return cell / Eeprom::rowSize == address / Eeprom::rowSize;
    case Kind::bulkErase:
      return true;
  }
  return false;
}

std::vector<EepromPulse> Eeprom::takePulses() { return std::exchange(pulses_, {}); }

void Eeprom::finishPulse(Cycles now) {
  if (!latchedAddress_) return;  // nothing was latched: the pump ran for nothing
  const Cycles length = now - pulseStart_;
  if (recording_) {
    using Kind = EepromPulse::Kind;
    const Kind kind = (pprog_ & bits::erase) == 0  ? Kind::program
                      : (pprog_ & bits::byte) != 0 ? Kind::byteErase
                      : (pprog_ & bits::row) != 0  ? Kind::rowErase
                                                   : Kind::bulkErase;
    pulses_.push_back({kind, *latchedAddress_, length, now});
  }
  if (length < noEffectBelow) return;
  const int strength =
      length >= completeFrom
          ? 8
          : static_cast<int>((length - noEffectBelow) * 8 / (completeFrom - noEffectBelow));
  const std::size_t at = offsetOf(*latchedAddress_);
  if ((pprog_ & bits::erase) == 0) {
    change(at, static_cast<std::uint8_t>(cells_[at] & latchedData_), strength);
    return;
  }
  std::size_t first = 0;
  std::size_t count = cells_.size();  // bulk
  if ((pprog_ & bits::byte) != 0) {
    first = at;
    count = 1;
  } else if ((pprog_ & bits::row) != 0) {
    first = at - at % rowSize;
    count = rowSize;
  }
  for (std::size_t offset = first; offset < first + count; ++offset) change(offset, 0xFF, strength);
}

void Eeprom::change(std::size_t offset, std::uint8_t target, int strength) {
  if (isProtected(offset)) return;
  std::uint8_t flips = static_cast<std::uint8_t>((cells_[offset] ^ target) & ~stuck_[offset]);
  if (strength < 8) {
    // A weak pulse moves only some of the bits.
    std::uint8_t kept = 0;
    for (int bit = 0, moved = 0; bit < 8 && moved < strength; ++bit) {
      if ((flips >> bit & 1U) != 0) {
        kept = static_cast<std::uint8_t>(kept | 1U << bit);
        ++moved;
      }
    }
    flips = kept;
  }
  cells_[offset] = static_cast<std::uint8_t>(cells_[offset] ^ flips);
}

bool Eeprom::isProtected(std::size_t offset) const {
  if (!traits(variant_).hasBlockProtect) return false;
  return (bprot_ >> (offset / protectBlockSize) & 1U) != 0;
}

void Eeprom::writeBprot(std::uint8_t value, bool clearingAllowed) {
  if (!traits(variant_).hasBlockProtect) return;
  value = static_cast<std::uint8_t>(value & 0x1F);
  bprot_ = clearingAllowed ? value : static_cast<std::uint8_t>(bprot_ | value);
}

void Eeprom::poke(std::uint16_t address, std::uint8_t value) {
  if (address < start_ || offsetOf(address) >= cells_.size())
    throw std::out_of_range("address outside the EEPROM");
  cells_[offsetOf(address)] = value;
}

void Eeprom::setStuckMask(std::uint16_t address, std::uint8_t keepMask) {
  if (address < start_ || offsetOf(address) >= cells_.size())
    throw std::out_of_range("address outside the EEPROM");
  stuck_[offsetOf(address)] = keepMask;
}

}  // namespace hc11::chip
