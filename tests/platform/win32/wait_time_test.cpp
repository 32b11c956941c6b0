// How long one wait of the Windows waiter blocks.
#include "platform/win32/wait_time.h"

#include <gtest/gtest.h>

namespace hc11::win32 {
namespace {

TEST(WaitMilliseconds, RoundsUpAndLooksAtWhatCannotBeWaitedOn) {
  struct Case {
    double seconds;
    bool serial, pipe;
    std::uint32_t ms;
  };
  const Case cases[] = {
      {0.0, false, false, 0},
      {-1.0, true, true, 0},
      // A wait shorter than a millisecond still waits, or the caller spins.
      {0.0001, false, false, 1},
      {0.0101, false, false, 11},
      {2.0, false, false, 2000},
      {1e9, false, false, 3'600'000},
      {3600.0, true, false, 1},
      {3600.0, false, true, 10},
      {0.005, false, true, 5},
      {3600.0, true, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(waitMilliseconds(c.seconds, c.serial, c.pipe), c.ms)
        << c.seconds << " s, serial " << c.serial << ", pipe " << c.pipe;
}

}  // namespace
}  // namespace hc11::win32
