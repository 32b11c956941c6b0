/*
 * Builds S-record text in memory: the vector overload views its bytes as characters and hands them
 * to the string_view one, which cuts them into S1 records and adds a fixed S9.
 */
#include "support/srecords.h"

#include <algorithm>

namespace hc11::test {

namespace {

void appendHex(std::string& out, unsigned value) {
  static const char* hex = "0123456789ABCDEF";
  out += hex[(value >> 4) & 15];
  out += hex[value & 15];
}

}  // namespace

std::string srecords(std::string_view data, unsigned address, int perRecord) {
  // A perRecord below 1 counts as 1, since a step of 0 would never end the loop.
  const std::size_t step = static_cast<std::size_t>(std::max(1, perRecord));
  std::string out;
  for (std::size_t done = 0; done < data.size(); done += step) {
    const std::size_t n = std::min(step, data.size() - done);
    const unsigned a = (address + static_cast<unsigned>(done)) & 0xFFFF;
    // The length covers two address bytes, the data and the checksum.
    const unsigned length = static_cast<unsigned>(n) + 3;
    unsigned sum = length + (a >> 8) + (a & 0xFF);
    out += "S1";
    appendHex(out, length);
    appendHex(out, a >> 8);
    appendHex(out, a & 0xFF);
    for (std::size_t i = 0; i < n; ++i) {
      // Unsigned, so that bytes from 80 up are not sign-extended into the sum.
      const auto v = static_cast<unsigned char>(data[done + i]);
      sum += v;
      appendHex(out, v);
    }
    // Ones' complement of the sum's low byte: 0A 0B at F800 sums to 112, which gives ED.
    appendHex(out, ~sum & 0xFF);
    out += "\r\n";
  }
  return out + "S9030000FC\r\n";
}

std::string srecords(const std::vector<std::uint8_t>& data, unsigned address, int perRecord) {
  return srecords(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                  address, perRecord);
}

std::string patternBytes(int count, int step, int offset) {
  std::string data;
  for (int i = 0; i < count; ++i) data += static_cast<char>((i * step + offset) & 0xFF);
  return data;
}

}  // namespace hc11::test
