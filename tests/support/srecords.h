// The one S-record writer of the tests, fuzz/ and bench/: LATEST.S19 as the
// toolchains write it, and the data patterns the tests fill it with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hc11::test {

// `data` in S1 records of up to `perRecord` bytes from `address` (each
// record's address wraps at 16 bits), CR LF line ends, an S9 at the end.
std::string srecords(std::string_view data, unsigned address = 0xF800, int perRecord = 16);
std::string srecords(const std::vector<std::uint8_t>& data, unsigned address = 0xF800,
                     int perRecord = 16);

// `count` bytes of value (i * step + offset) mod 256, i from 0.
std::string patternBytes(int count, int step = 1, int offset = 0);

// The data bytes srecordFile puts in: 0, 1, 2, ... mod 256.
inline std::string srecordData(int count) { return patternBytes(count); }
// S-record text of srecordData(count) from `address`.
inline std::string srecordFile(int count, unsigned address = 0xF800) {
  return srecords(srecordData(count), address);
}

}  // namespace hc11::test
