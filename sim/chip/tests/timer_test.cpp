/*
 * Drives the timer through chip registers and elapsed cycles, and checks the counter, compare
 * flags, overflow, interrupt order and real-time rate. The fixture gives each test a fresh Chip,
 * and time moves when the test calls wait, so counts can be checked to the exact cycle. Register
 * accesses between waits are expected to take no time.
 */
#include <gtest/gtest.h>

#include "chip/chip.h"
#include "chip_access.h"

namespace hc11::chip {
namespace {

using testing::ChipAccess;

class TimerTest : public ::testing::Test {
 protected:
  Chip chip{Variant::e2};
  ChipAccess io{chip};
};

TEST_F(TimerTest, CounterStartsAtZeroAndTicksAtThePrescaledRate) {
  for (std::uint8_t pr = 0; pr < 4; ++pr) {
    SCOPED_TRACE(static_cast<int>(pr));
    chip.reset();
    EXPECT_EQ(io.reg16(reg::tcnt), 0);
    io.setReg(reg::tmsk2, pr);  // special mode: the prescaler can be set at any time
    const std::uint16_t before = io.reg16(reg::tcnt);
    io.wait(1600);
    static constexpr unsigned divisor[] = {1, 4, 8, 16};
    // 1600 divides evenly by each divisor, so no part of a tick is lost: the loop expects 1600,
    // 400, 200 and 100 ticks.
    EXPECT_EQ(io.reg16(reg::tcnt) - before, 1600 / divisor[pr]);
  }
}

TEST_F(TimerTest, NormalModeTakesThePrescalerOnlyOnceInTheFirst64Cycles) {
  struct Case {
    Cycles writeAt;
    bool secondWrite;
    unsigned expectedDivisor;
  };
  // Writes at 10 and 63 cycles take effect; at 64 the window has closed and the divisor stays 1.
  // In the last case the second write of 00 must not undo the 16 set by the first.
  for (const Case c :
       {Case{10, false, 16}, Case{63, false, 16}, Case{64, false, 1}, Case{10, true, 16}}) {
    SCOPED_TRACE(c.writeAt);
    Chip part{Variant::e2, ChipOptions{Mode::singleChip, {}}};
    ChipAccess regs{part};
    regs.wait(c.writeAt);
    regs.setReg(reg::tmsk2, 0x03);
    if (c.secondWrite)
      regs.setReg(reg::tmsk2, 0x00);  // still inside 64 cycles, but the second write
    EXPECT_EQ(part.timer().prescaler(), c.expectedDivisor);
  }
}

TEST_F(TimerTest, HighByteReadHoldsTheLowByteForTheNextRead) {
  io.wait(0x1234);
  EXPECT_EQ(io.reg(reg::tcnt), 0x12);
  // The count moves on to 12B4 here, so 34 can come only from the held byte; the next read finds
  // the hold used up and returns B4.
  io.wait(0x80);
  EXPECT_EQ(io.reg(reg::tcnt + 1), 0x34);
  EXPECT_EQ(io.reg(reg::tcnt + 1), 0xB4) << "without a high-byte read first the low byte is live";
}

TEST_F(TimerTest, OutputCompareFlagSetsWhenTheCounterReachesTheRegister) {
  const std::uint16_t target = static_cast<std::uint16_t>(io.reg16(reg::tcnt) + 500);
  io.setReg16(reg::toc2, target);
  io.setReg16(reg::toc4, static_cast<std::uint16_t>(target + 1000));
  io.wait(499);
  EXPECT_EQ(io.reg(reg::tflg1), 0);
  io.wait(1);
  EXPECT_EQ(io.reg(reg::tflg1), bits::oc2f) << "only OC2F";
  io.wait(1000);
  EXPECT_EQ(io.reg(reg::tflg1), bits::oc2f | 0x10);
  // Writing ones clears those flags and no others.
  io.setReg(reg::tflg1, bits::oc2f);
  EXPECT_EQ(io.reg(reg::tflg1), 0x10);
  io.setReg(reg::tflg1, 0x00);
  EXPECT_EQ(io.reg(reg::tflg1), 0x10);
}

TEST_F(TimerTest, CompareIsNotMissedAcrossALongStep) {
  io.setReg16(reg::toc1, 0x0100);
  io.setReg16(reg::toc3, 0xFFF0);
  io.wait(3 * 65536);  // a WAI that slept through several counter laps
  // Three laps pass in one step, so a look at the final count alone would miss both matches. OC1
  // is bit 7 and OC3 bit 5, hence A0.
  EXPECT_EQ(io.reg(reg::tflg1) & 0xA0, 0xA0);
}

TEST_F(TimerTest, OverflowFlagSetsOnTheWrapToZero) {
  io.wait(65535);
  EXPECT_EQ(io.reg(reg::tflg2) & bits::tof, 0);
  io.wait(1);
  EXPECT_EQ(io.reg16(reg::tcnt), 0);
  EXPECT_EQ(io.reg(reg::tflg2) & bits::tof, bits::tof);
  io.setReg(reg::tflg2, bits::tof);
  EXPECT_EQ(io.reg(reg::tflg2) & bits::tof, 0);
  io.wait(65535);
  EXPECT_EQ(io.reg(reg::tflg2) & bits::tof, 0);
}

TEST_F(TimerTest, InterruptsComeInPriorityOrder) {
  io.setReg16(reg::toc1, 10);
  io.setReg16(reg::toc5, 5);
  io.setReg(reg::tmsk1, 0x88);  // OC1I, OC5I
  io.setReg(reg::tmsk2, bits::tof);
  // One whole lap passes both compares and wraps the counter, so three requests are pending
  // together; clearing them one at a time uncovers the next in order.
  io.wait(65536);
  EXPECT_EQ(chip.pendingVector(false, false), 0xFFE8) << "OC1 before OC5 and TOF";
  io.setReg(reg::tflg1, bits::oc1f);
  EXPECT_EQ(chip.pendingVector(false, false), 0xFFE0);
  io.setReg(reg::tflg1, 0x08);
  EXPECT_EQ(chip.pendingVector(false, false), 0xFFDE);
  io.setReg(reg::tflg2, bits::tof);
  EXPECT_FALSE(chip.pendingVector(false, false));
}

TEST_F(TimerTest, RealTimeInterruptFlagFollowsTheRtrRate) {
  io.setReg(reg::pactl, 0x01);  // E / 2^14: 8.192 ms
  const Cycles start = io.now();
  io.wait(16384 - 1);
  EXPECT_EQ(io.reg(reg::tflg2) & bits::rtif, 0);
  io.wait(1);
  EXPECT_EQ(io.reg(reg::tflg2) & bits::rtif, bits::rtif);
  EXPECT_EQ(io.now() - start, 16384U);
}

}  // namespace
}  // namespace hc11::chip
