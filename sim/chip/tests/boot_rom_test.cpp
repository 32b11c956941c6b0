#include "chip/boot_rom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip/chip.h"
#include "chip_access.h"

namespace hc11::chip {
namespace {

using testing::ChipAccess;

std::vector<std::uint8_t> pattern256() {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

class BootRomTest : public ::testing::Test {
 protected:
  explicit BootRomTest(Variant variant = Variant::e2) : chip(variant), io(chip), rom(chip) {
    rom.start();
  }

  void hostSends(std::uint8_t value, double atSeconds) {
    chip.rxLine().send(value, cyclesIn(atSeconds));
  }
  std::optional<BootHandoff> runUntil(double seconds) {
    auto handoff = rom.run(ceilCycles(cyclesIn(seconds)));
    chip.sync();
    return handoff;
  }
  // What went out on TxD up to `seconds`, the ROM having finished or not.
  std::vector<SentByte> sentBy(double seconds) {
    chip.advanceTo(ceilCycles(cyclesIn(seconds)));
    chip.sync();
    return chip.sci().takeSent();
  }

  Chip chip;
  ChipAccess io;
  BootRom rom;
};

TEST_F(BootRomTest, SendsABreakUntilTheHostsFirstStartBit) {
  EXPECT_FALSE(runUntil(0.5));
  EXPECT_TRUE(chip.sci().sendingBreak());
  EXPECT_EQ(io.reg(reg::portd) & 0x02, 0) << "TxD low";
  hostSends(0xFF, 0.5);
  EXPECT_FALSE(runUntil(0.6));
  EXPECT_FALSE(chip.sci().sendingBreak());
  const auto breaks = chip.sci().takeBreaks();
  ASSERT_EQ(breaks.size(), 1U);
  // After the preamble at 7812.5 baud; over within one break character of the start bit.
  EXPECT_NEAR(breaks[0].fromSeconds, 10 * 256 / eClockHz, 1e-4);
  EXPECT_GT(breaks[0].toSeconds, 0.5);
  EXPECT_LT(breaks[0].toSeconds, 0.5 + 10 * 256 / eClockHz + 1e-4);
}

struct RateCase {
  const char* name;
  double hostBaud;
  std::uint8_t baudRegister;
  Cycles bitCycles;
};

class BootRomRateTest : public BootRomTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(BootRomRateTest, LoadsAndEchoes256BytesAtTheRateTheFirstByteChose) {
  const RateCase& c = GetParam();
  chip.rxLine().setBaud(c.hostBaud);
  const double byteTime = 10.0 / c.hostBaud;
  double t = 0.01;
  hostSends(0xFF, t);
  const auto image = pattern256();
  // The host sends the whole download back to back, as the ROM allows.
  for (const std::uint8_t b : image) hostSends(b, t += byteTime);
  std::optional<BootHandoff> handoff = runUntil(t + 10 * byteTime);
  ASSERT_TRUE(handoff);
  const auto sent = sentBy(t + 10 * byteTime);

  EXPECT_EQ(io.reg(reg::baud), c.baudRegister);
  EXPECT_EQ(chip.sci().bitCycles(), c.bitCycles);
  EXPECT_EQ(io.reg(reg::scsr) & bits::orun, 0) << "the ROM kept up";
  ASSERT_EQ(sent.size(), image.size());
  for (std::size_t i = 0; i < image.size(); ++i) {
    ASSERT_EQ(sent[i].value, image[i]) << i;
    EXPECT_DOUBLE_EQ(sent[i].baud, eClockHz / static_cast<double>(c.bitCycles));
  }
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.ram().begin()));

  EXPECT_EQ(handoff->pc, 0x0000);
  EXPECT_EQ(handoff->sp, 0x00FF);
  EXPECT_EQ(handoff->x, 0x1000);
  EXPECT_EQ(handoff->y, 0x0100);
  EXPECT_EQ(handoff->a, image.back());
  EXPECT_EQ(handoff->ccr, 0xD4);
  EXPECT_FALSE(rom.active());
  EXPECT_EQ(io.reg(reg::spcr) & bits::dwom, bits::dwom);
  EXPECT_EQ(io.reg(reg::sccr2), bits::te | bits::re);
}

INSTANTIATE_TEST_SUITE_P(FirstByte, BootRomRateTest,
                         ::testing::Values(RateCase{"host1200", 1200.0, 0xB3, 1664},
                                           RateCase{"host7812", 7812.5, 0xA2, 256}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(BootRomTest, EchoComesAfterEachByteArrives) {
  hostSends(0xFF, 0.01);
  hostSends(0x86, 0.03);
  EXPECT_FALSE(runUntil(0.03 + 9.5 * 1664 / eClockHz));
  EXPECT_TRUE(chip.sci().takeSent().empty());
  EXPECT_FALSE(runUntil(0.03 + 20.0 * 1664 / eClockHz + 1e-4));
  const auto sent = sentBy(0.03 + 20.0 * 1664 / eClockHz + 1e-4);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].value, 0x86);
  EXPECT_EQ(sent[0].origin, Origin::bootRom);
  EXPECT_TRUE(rom.active()) << "255 more to come, however long it takes";
  EXPECT_FALSE(runUntil(60.0));
  EXPECT_TRUE(rom.active());
}

TEST_F(BootRomTest, ZeroFirstByteJumpsToTheEeprom) {
  chip.rxLine().setBaud(7812.5);
  hostSends(0x00, 0.01);
  const auto handoff = runUntil(0.02);
  ASSERT_TRUE(handoff);
  EXPECT_EQ(handoff->pc, 0xF800);
  EXPECT_EQ(handoff->sp, 0x00FF);
  EXPECT_FALSE(handoff->y);
}

class A1BootRomTest : public BootRomTest {
 protected:
  A1BootRomTest() : BootRomTest(Variant::a1) {}
};

TEST_F(A1BootRomTest, ZeroFirstByteJumpsToB600) {
  chip.rxLine().setBaud(7812.5);
  hostSends(0x00, 0.01);
  const auto handoff = runUntil(0.02);
  ASSERT_TRUE(handoff);
  EXPECT_EQ(handoff->pc, 0xB600);
}

TEST_F(BootRomTest, VectorsComeFromTheRomTableOfRamJumpSlots) {
  EXPECT_EQ(chip.readVector(0xFFFE), Chip::bootRomStart);
  EXPECT_EQ(chip.readVector(0xFFD6), 0x00C4) << "SCI";
  EXPECT_EQ(chip.readVector(0xFFE8), 0x00DF) << "TOC1";
  EXPECT_EQ(chip.readVector(0xFFF2), 0x00EE) << "IRQ";
  EXPECT_EQ(chip.readVector(0xFFFA), 0x00FA) << "COP failure";
  EXPECT_EQ(chip.readVector(0xFFFC), 0x00FD) << "clock monitor";
}

}  // namespace
}  // namespace hc11::chip
