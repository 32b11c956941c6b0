// How long one wait of the Windows waiter blocks.
#include "platform/win32/wait_time.h"

#include <gtest/gtest.h>

namespace hc11::win32 {
namespace {

TEST(WaitMilliseconds, RoundsUpAndLooksAtTheSerialPortEveryMillisecond) {
  struct Case {
    double seconds;
    bool serial;
    std::uint32_t ms;
  };
  const Case cases[] = {
      {0.0, false, 0},
      {-1.0, true, 0},
      // A wait shorter than a millisecond still waits, or the caller spins.
      {0.0001, false, 1},
      {0.0101, false, 11},
      {2.0, false, 2000},
      {1e9, false, 3'600'000},
      {3600.0, true, 1},
      {0.0001, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(waitMilliseconds(c.seconds, c.serial), c.ms)
        << c.seconds << " s, serial " << c.serial;
}

}  // namespace
}  // namespace hc11::win32
