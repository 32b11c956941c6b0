// The real machine's platform, built once by `main`.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace hc11 {

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  virtual Platform& platform() = 0;
};

// Sets up the console, keyboard, clock, speaker, files in the current
// directory and the serial port; the terminal is put back when the returned
// object goes.
std::unique_ptr<HostPlatform> makeHostPlatform(int argc, char** argv);

}  // namespace hc11
