// The envoy the host is expected to send, fitted to the boot ROM's 256
// bytes, and where a received one differs from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hc11::sim {

using BootImage = std::array<std::uint8_t, 256>;

// The envoy file the host is expected to download. The boot ROM always
// takes exactly 256 bytes, so a shorter file goes out padded with 0x01
// (NOP) and a longer one cut to 256.
struct EnvoyReference {
  std::string name;
  BootImage image{};
};

BootImage fitEnvoy(std::span<const std::uint8_t> file);

// First offset at which `received` differs from `expected`, or nothing.
std::optional<std::size_t> firstDifference(const BootImage& expected, const BootImage& received);

}  // namespace hc11::sim
