// The elapsed-time clock every platform uses: std::chrono::steady_clock,
// never time of day.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace hc11 {

class SteadyClock : public Clock {
 public:
  double elapsed() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace hc11
