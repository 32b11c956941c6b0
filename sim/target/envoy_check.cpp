/*
 * Pads or cuts an envoy file to the boot image's size and finds where a received image first
 * departs from it.
 */
#include "target/envoy_check.h"

#include <algorithm>

namespace hc11::sim {

BootImage fitEnvoy(std::span<const std::uint8_t> file) {
  BootImage image;
  image.fill(0x01);
  std::copy_n(file.begin(), std::min(file.size(), image.size()), image.begin());
  return image;
}

std::optional<std::size_t> firstDifference(const BootImage& expected, const BootImage& received) {
  auto [a, b] = std::mismatch(expected.begin(), expected.end(), received.begin());
  // Both arrays have the same size, so checking one iterator is enough.
  if (a == expected.end()) return std::nullopt;
  return static_cast<std::size_t>(a - expected.begin());
}

}  // namespace hc11::sim
