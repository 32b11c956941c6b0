#include <gtest/gtest.h>

#include "chip/chip.h"
#include "chip_access.h"

namespace hc11::chip {
namespace {

using testing::ChipAccess;

constexpr Cycles tick = Cop::tickCycles;  // 16.384 ms at 2 MHz
constexpr std::uint8_t copOn = 0xFB;      // 811E2 CONFIG with NOCOP clear

// Runs the chip in small steps, as instructions would, and reports when it
// reset itself.
std::optional<Cycles> runUntilReset(Chip& chip, Cycles limit) {
  const Cycles end = chip.now() + limit;
  while (chip.now() < end) {
    chip.advance(100);
    chip.sync();
    if (chip.takeInternalReset()) return chip.now();
  }
  return std::nullopt;
}

TEST(CopTest, SpecialModesComeOutOfResetWithCopResetsDisabled) {
  Chip chip{Variant::e2, ChipOptions{Mode::bootstrap, copOn}};
  ChipAccess io{chip};
  EXPECT_EQ(io.reg(reg::test1) & bits::disr, bits::disr);
  EXPECT_FALSE(runUntilReset(chip, 100 * tick));
}

TEST(CopTest, TimesOutBetweenRateAndRatePlusOneTicksAfterTheLastService) {
  for (std::uint8_t cr = 0; cr < 4; ++cr) {
    SCOPED_TRACE(static_cast<int>(cr));
    Chip chip{Variant::e2, ChipOptions{Mode::bootstrap, copOn}};
    ChipAccess io{chip};
    io.setReg(reg::option, static_cast<std::uint8_t>(0x10 | cr));
    io.setReg(reg::test1, 0x00);  // DISR off
    io.wait(tick / 3);
    io.setReg(reg::coprst, 0x55);
    io.setReg(reg::coprst, 0xAA);
    const Cycles serviced = io.now();
    const Cycles rate = Cycles{1} << (2 * cr);
    const auto resetAt = runUntilReset(chip, (rate + 2) * tick);
    ASSERT_TRUE(resetAt);
    EXPECT_GE(*resetAt - serviced, rate * tick);
    EXPECT_LE(*resetAt - serviced, (rate + 1) * tick + 100);
    EXPECT_EQ(io.reg(reg::test1) & bits::disr, bits::disr)
        << "the reset put the chip back to its reset state";
  }
}

TEST(CopTest, OnlyFiftyFiveThenAaServicesTheWatchdog) {
  struct Case {
    const char* name;
    std::uint8_t first;
    std::uint8_t second;
    bool keepsRunning;
  };
  for (const Case c : {Case{"55 AA", 0x55, 0xAA, true}, Case{"AA alone", 0xAA, 0xAA, false},
                       Case{"AA 55", 0xAA, 0x55, false}}) {
    SCOPED_TRACE(c.name);
    Chip chip{Variant::e2, ChipOptions{Mode::singleChip, copOn}};
    ChipAccess io{chip};
    bool reset = false;
    for (int round = 0; round < 10 && !reset; ++round) {
      reset = runUntilReset(chip, tick).has_value();
      io.setReg(reg::coprst, c.first);
      io.setReg(reg::coprst, c.second);
    }
    EXPECT_EQ(!reset, c.keepsRunning);
  }
}

TEST(CopTest, NocopKeepsTheWatchdogOff) {
  Chip chip{Variant::e2, ChipOptions{Mode::singleChip, 0xFF}};
  EXPECT_FALSE(runUntilReset(chip, 200 * tick));
}

}  // namespace
}  // namespace hc11::chip
