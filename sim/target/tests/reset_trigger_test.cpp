#include "target/reset_trigger.h"

#include <gtest/gtest.h>

namespace hc11::sim {
namespace {

constexpr Micros settle = 20'000;

TEST(ResetTrigger, FiresOnceTheOpenPortIsConfiguredAndSettled) {
  ResetTrigger trigger(settle);
  trigger.hostOpened(0);
  trigger.lineSeen(false, true, 0);  // still the default cooked line
  EXPECT_FALSE(trigger.deadline());
  trigger.lineSeen(true, true, 1000);
  ASSERT_TRUE(trigger.deadline());
  EXPECT_FALSE(trigger.fire(1000 + settle - 1));
  EXPECT_TRUE(trigger.fire(1000 + settle));
  // Once per open: further looks at an unchanged line do not press it again.
  trigger.lineSeen(true, false, 100'000);
  EXPECT_FALSE(trigger.deadline());
  EXPECT_FALSE(trigger.fire(1'000'000));
}

TEST(ResetTrigger, FlushOrTermiosChangeDuringSettleRestartsIt) {
  ResetTrigger trigger(settle);
  trigger.hostOpened(0);
  trigger.lineSeen(true, true, 0);
  trigger.flushSeen(15'000);
  EXPECT_FALSE(trigger.fire(settle));
  trigger.lineSeen(true, true, 30'000);  // VMIN/VTIME changed, say
  EXPECT_FALSE(trigger.fire(15'000 + settle));
  EXPECT_TRUE(trigger.fire(30'000 + settle));
}

TEST(ResetTrigger, CloseRearmsAndReopenWithTheSameSettingsFiresAgain) {
  ResetTrigger trigger(settle);
  trigger.hostOpened(0);
  trigger.lineSeen(true, true, 0);
  EXPECT_TRUE(trigger.fire(settle));
  trigger.hostClosed();
  EXPECT_TRUE(trigger.armed());
  // A pseudo-terminal keeps its termios across the close, so nothing changes.
  trigger.hostOpened(100'000);
  trigger.lineSeen(true, false, 100'000);
  EXPECT_TRUE(trigger.fire(100'000 + settle));
}

TEST(ResetTrigger, ClosingBeforeTheSettleEndsCancelsIt) {
  ResetTrigger trigger(settle);
  trigger.hostOpened(0);
  trigger.lineSeen(true, true, 0);
  trigger.hostClosed();
  EXPECT_FALSE(trigger.fire(settle));
  EXPECT_FALSE(trigger.deadline());
}

TEST(ResetTrigger, LeavingAndReenteringTheBootSettingsWhileOpenRearms) {
  ResetTrigger trigger(settle);
  trigger.hostOpened(0);
  trigger.lineSeen(true, true, 0);
  EXPECT_TRUE(trigger.fire(settle));
  trigger.lineSeen(false, true, 50'000);
  EXPECT_FALSE(trigger.fire(50'000 + settle));
  trigger.lineSeen(true, true, 60'000);
  EXPECT_TRUE(trigger.fire(60'000 + settle));
}

TEST(ResetTrigger, LineLeavingTheBootSettingsDuringSettleCancels) {
  ResetTrigger trigger(settle);
  trigger.hostOpened(0);
  trigger.lineSeen(true, true, 0);
  trigger.lineSeen(false, true, 5'000);
  EXPECT_FALSE(trigger.fire(settle));
}

TEST(ResetTrigger, RawSpeedChangesWithinAnInstallationDoNotRearm) {
  using Line = ResetTrigger::Line;
  ResetTrigger trigger(settle);
  trigger.hostOpened(0);
  trigger.lineSeen(Line::boot, true, 0);
  EXPECT_TRUE(trigger.fire(settle));
  // To 9600 for the data, back to 1200 after a fall-back, and again.
  trigger.lineSeen(Line::otherSpeed, true, 50'000);
  trigger.lineSeen(Line::boot, true, 60'000);
  trigger.lineSeen(Line::otherSpeed, true, 70'000);
  trigger.lineSeen(Line::boot, true, 80'000);
  EXPECT_FALSE(trigger.armed());
  EXPECT_FALSE(trigger.fire(1'000'000));
  // A line that went cooked in between is a host starting over.
  trigger.lineSeen(Line::otherSpeed, true, 2'000'000);
  trigger.lineSeen(Line::cooked, true, 2'100'000);
  trigger.lineSeen(Line::otherSpeed, true, 2'200'000);
  trigger.lineSeen(Line::boot, true, 2'300'000);
  EXPECT_TRUE(trigger.fire(2'300'000 + settle));
}

TEST(ResetTrigger, SpeedChangeDuringTheSettleStillEndsInOneReset) {
  using Line = ResetTrigger::Line;
  ResetTrigger trigger(settle);
  trigger.hostOpened(0);
  trigger.lineSeen(Line::otherSpeed, true, 0);  // a pseudo-terminal left at 9600
  EXPECT_FALSE(trigger.deadline());
  trigger.lineSeen(Line::boot, true, 1000);
  EXPECT_TRUE(trigger.fire(1000 + settle));
  EXPECT_FALSE(trigger.fire(2'000'000));
}

}  // namespace
}  // namespace hc11::sim
