// The envoy: the small 68HC11 program the boot ROM loads into RAM first.
#pragma once

#include <string>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

inline constexpr std::size_t envoySize = 256;
// 01 is NOP on the 68HC11, so a short envoy runs into harmless padding.
inline constexpr char envoyPad = 0x01;

// Our own envoys begin with BRA over the two letters "F1" (20 02 46 31):
// they know the 9600-baud data pass. An envoy without them is asked for
// nothing it might take for a mode.
bool knowsFastPass(const std::string& image);

// Pads `image` with 01 bytes or cuts it to exactly 256 bytes.
std::string fitEnvoy(std::string image);

// Reads the envoy file named in `state.envoyFileName` afresh and leaves the
// fitted 256 bytes in `state.envoyImage`.
void loadEnvoy(RunState& state, Platform& platform);

}  // namespace hc11
