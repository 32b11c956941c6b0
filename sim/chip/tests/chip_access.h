// Driving a chip from a test the way a program would: register reads and
// writes through the bus, with time moved by hand in between.
#pragma once

#include <cstdint>

#include "chip/chip.h"
#include "chip/registers.h"

namespace hc11::chip::testing {

class ChipAccess {
 public:
  explicit ChipAccess(Chip& chip) : chip_(chip) {}

  std::uint8_t reg(std::uint8_t offset) { return chip_.read(address(offset)); }
  void setReg(std::uint8_t offset, std::uint8_t value) { chip_.write(address(offset), value); }
  std::uint16_t reg16(std::uint8_t offset) {
    const std::uint8_t high = reg(offset);
    return static_cast<std::uint16_t>(high << 8 | reg(static_cast<std::uint8_t>(offset + 1)));
  }
  void setReg16(std::uint8_t offset, std::uint16_t value) {
    setReg(offset, static_cast<std::uint8_t>(value >> 8));
    setReg(static_cast<std::uint8_t>(offset + 1), static_cast<std::uint8_t>(value));
  }
  void wait(Cycles cycles) { chip_.advance(cycles); }
  Cycles now() const { return chip_.now(); }

 private:
  std::uint16_t address(std::uint8_t offset) const {
    return static_cast<std::uint16_t>(chip_.registerBase() + offset);
  }
  Chip& chip_;
};

}  // namespace hc11::chip::testing
