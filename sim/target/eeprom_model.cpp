#include "target/eeprom_model.h"

#include <stdexcept>

namespace hc11::sim {

EepromModel::EepromModel(EepromWindow window, std::vector<StuckCell> stuck)
    : window_(window), stuck_(std::move(stuck)), cells_(window.size, 0xFF) {}

std::uint8_t EepromModel::eraseAndProgram(std::uint16_t address, std::uint8_t value,
                                          unsigned pass) {
  if (!window_.contains(address)) throw std::out_of_range("EEPROM address outside the array");
  auto& cell = cells_[address - window_.base];
  cell = 0xFF;  // byte erase
  std::uint8_t keep = 0xFF;
  for (const auto& s : stuck_)
    if (s.address == address && s.limit.activeIn(pass)) keep &= s.mask;
  cell = static_cast<std::uint8_t>(cell & (value | static_cast<std::uint8_t>(~keep)));
  return cell;
}

std::uint8_t EepromModel::read(std::uint16_t address) const {
  if (!window_.contains(address)) throw std::out_of_range("EEPROM address outside the array");
  return cells_[address - window_.base];
}

}  // namespace hc11::sim
