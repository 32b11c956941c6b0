// The LATEST.S19 the bench installs: its bytes as Motorola S-records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hc11::bench {

// S1 records of 32 bytes from `base` on, then an S9, each line ending in
// CR LF as the programs read them.
std::string srecords(unsigned base, const std::vector<std::uint8_t>& bytes);

}  // namespace hc11::bench
