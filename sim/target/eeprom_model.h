// The EEPROM window as the envoy programs it, stuck cells included.
#pragma once

#include <cstdint>
#include <vector>

#include "chip/variant.h"
#include "target/fault_plan.h"

namespace hc11::sim {

// The EEPROM array as the envoy sees it, one byte per cell.
//
// The envoy writes a cell in two steps (M68HC11 Reference Manual, EEPROM
// programming and erasure): a byte erase, which sets every bit to 1, then a
// program, which can only clear bits. A healthy cell therefore ends up
// holding the new value; a stuck cell keeps the bits that no longer
// program at 1.
class EepromModel {
 public:
  explicit EepromModel(EepromWindow window, std::vector<StuckCell> stuck = {});

  // Erase then program the cell at `address` during data pass `pass`
  // (counted from 1); returns what the cell reads afterwards.
  std::uint8_t eraseAndProgram(std::uint16_t address, std::uint8_t value, unsigned pass);

  std::uint8_t read(std::uint16_t address) const;
  const std::vector<std::uint8_t>& image() const { return cells_; }
  EepromWindow window() const { return window_; }

 private:
  EepromWindow window_;
  std::vector<StuckCell> stuck_;
  std::vector<std::uint8_t> cells_;
};

}  // namespace hc11::sim
