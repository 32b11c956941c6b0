#include "srecords.h"

#include <algorithm>
#include <cstdio>

namespace hc11::bench {

namespace {

std::string hexByte(unsigned value) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", value & 0xFFu);
  return buf;
}

}  // namespace

std::string srecords(unsigned base, const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t off = 0; off < bytes.size(); off += 32) {
    const std::size_t len = std::min<std::size_t>(32, bytes.size() - off);
    const unsigned address = base + static_cast<unsigned>(off);
    const unsigned recordLength = static_cast<unsigned>(len + 3);
    unsigned sum = recordLength + (address >> 8) + (address & 0xFF);
    std::string line = "S1" + hexByte(recordLength) + hexByte(address >> 8) + hexByte(address);
    for (std::size_t i = 0; i < len; ++i) {
      line += hexByte(bytes[off + i]);
      sum += bytes[off + i];
    }
    text += line + hexByte(~sum) + "\r\n";
  }
  return text + "S9030000FC\r\n";
}

}  // namespace hc11::bench
