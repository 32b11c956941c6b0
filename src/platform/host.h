// The real machine's platform, built once by `main`.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace hc11 {

// The command tail: the program's arguments joined by single blanks.
inline std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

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
