// The EEPROM a run starts from: an image file as --dump writes it, or the
// S-records of the program, placed by their addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chip/variant.h"

namespace hc11::sim {

struct EepromImage {
  std::vector<std::uint8_t> cells;  // the whole window, FF where nothing was given
  bool fromSRecords = false;
  // Things worth telling the user (the file's start address, a layout the
  // installer would not reproduce).
  std::vector<std::string> notes;
};

// A file whose first character is 'S' followed by a digit is read as
// S-records (S1, S2, S3 data, checksums checked; S0, S5 and S7-S9 read
// past); anything else must be exactly the window's size. Returns the error
// when the file cannot be used.
std::optional<std::string> loadEepromImage(const std::vector<std::uint8_t>& file,
                                           chip::EepromWindow window, EepromImage& out);

}  // namespace hc11::sim
