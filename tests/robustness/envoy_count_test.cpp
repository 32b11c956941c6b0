// The count bytes against the data bytes sent: the envoy programs the count
// it is told (at most its EEPROM) and then starts the program, so a pass that
// sends more than it announced waits for an echo that never comes, and one
// that sends less leaves the envoy waiting.
#include <gtest/gtest.h>

#include "robustness/rig.h"

namespace hc11::test::robust {
namespace {

struct CountRig : Rig {
  explicit CountRig(int bytes, const TargetProfile& p = kavlenProfile)
      : Rig(0), target(clock, p.capacity) {
    dir.write("LATEST.S19", srecordFile(bytes, p.windowStart));
    keyAt(timeoutPrompt, "x");
  }
  int run() { return Rig::run(target); }
  long dataSent() const { return static_cast<long>(wireOf(target).size()) - firstData; }
  EnvoyLikeTarget target;
};

TEST(EnvoyCount, ThePassSendsWhatTheCountBytesAnnounce) {
  for (int bytes : {0, 1, 16, 2047, 2048, 2049, 2100, 65535}) {
    CountRig rig(bytes);
    EXPECT_EQ(rig.run(), exitInstalled) << bytes << "\n" << rig.screen.text();
    EXPECT_EQ(rig.dataSent(), rig.target.announced) << bytes;
    EXPECT_EQ(rig.dataSent(), std::min(bytes, 2048)) << bytes;
  }
}

// A file of more than 65535 data bytes: modulo 65536, 65562 would announce
// 26 while the pass sends the 2048 the size report promised, and the run
// would end in the handshake timeout; the count is sent as 65535 instead.
TEST(EnvoyCount, AFileOverTheCountBytesRangeStillFillsTheWindow) {
  CountRig rig(65562);
  EXPECT_EQ(rig.run(), exitInstalled) << rig.screen.text();
  EXPECT_FALSE(rig.screen.shows(timeoutPrompt));
  EXPECT_EQ(rig.dataSent(), 2048);
  EXPECT_EQ(rig.target.announced, 2048);
}

}  // namespace
}  // namespace hc11::test::robust
