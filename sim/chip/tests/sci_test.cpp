#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/chip.h"
#include "chip_access.h"

namespace hc11::chip {
namespace {

using testing::ChipAccess;

class SciTest : public ::testing::Test {
 protected:
  // Transmitter and receiver on at `baud`, the preamble already out.
  void enable(std::uint8_t baud, std::uint8_t sccr2 = bits::te | bits::re) {
    io.setReg(reg::baud, baud);
    io.setReg(reg::sccr2, sccr2);
    io.wait(10 * chip.sci().bitCycles());
    chip.sync();
    (void)chip.sci().takeSent();
  }
  void hostSendsAt(std::uint8_t value, Cycles at) {
    chip.rxLine().send(value, static_cast<double>(at));
  }

  Chip chip{Variant::e2};
  ChipAccess io{chip};
};

struct BaudCase {
  std::uint8_t baud;
  Cycles bitCycles;  // 16 x SCP prescaler x 2^SCR at E = 2 MHz
};

class SciBaudTest : public SciTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(SciBaudTest, CharacterTakesTenBitTimesAtTheProgrammedRate) {
  enable(GetParam().baud);
  const Cycles start = io.now();
  io.reg(reg::scsr);
  io.setReg(reg::scdr, 0x41);
  io.wait(10 * GetParam().bitCycles - 1);
  chip.sync();
  EXPECT_TRUE(chip.sci().takeSent().empty()) << "stop bit not finished yet";
  io.wait(1);
  chip.sync();
  const auto sent = chip.sci().takeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].value, 0x41);
  EXPECT_DOUBLE_EQ(sent[0].atSeconds, toSeconds(start + 10 * GetParam().bitCycles));
}

INSTANTIATE_TEST_SUITE_P(BaudRegister, SciBaudTest,
                         ::testing::Values(BaudCase{0x00, 16},    // 125000
                                           BaudCase{0x30, 208},   // 9615
                                           BaudCase{0x33, 1664},  // 1202: the boot ROM's 1200
                                           BaudCase{0xA2,
                                                    256},  // 7812.5: the boot ROM's first rate
                                           BaudCase{0x25, 2048}),  // 976.6: prescaler 4, SCR 32
                         [](const auto& p) { return "baud" + std::to_string(p.param.baud); });

TEST_F(SciTest, EnablingTheTransmitterSendsAnIdleCharacterFirst) {
  io.setReg(reg::baud, 0x33);
  const Cycles start = io.now();
  io.setReg(reg::sccr2, bits::te);
  io.reg(reg::scsr);
  io.setReg(reg::scdr, 0x55);
  io.wait(20 * 1664);
  chip.sync();
  const auto sent = chip.sci().takeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_DOUBLE_EQ(sent[0].atSeconds, toSeconds(start + 20 * 1664));
}

TEST_F(SciTest, OneByteShiftsAndOneWaitsInTheDataRegister) {
  enable(0x33);
  const Cycles frame = 10 * 1664;
  const Cycles start = io.now();
  ASSERT_EQ(io.reg(reg::scsr) & (bits::tdre | bits::tc), bits::tdre | bits::tc);
  io.setReg(reg::scdr, 0x01);  // straight into the shift register
  EXPECT_EQ(io.reg(reg::scsr) & (bits::tdre | bits::tc), bits::tdre)
      << "data register free again, line busy";
  io.setReg(reg::scdr, 0x02);  // waits in SCDR
  EXPECT_EQ(io.reg(reg::scsr) & bits::tdre, 0);
  io.wait(frame - 1);
  EXPECT_EQ(io.reg(reg::scsr) & bits::tdre, 0);
  io.wait(1);
  EXPECT_EQ(io.reg(reg::scsr) & (bits::tdre | bits::tc), bits::tdre)
      << "second byte moved to the shifter";
  io.wait(frame);
  EXPECT_EQ(io.reg(reg::scsr) & bits::tc, bits::tc);
  const auto sent = chip.sci().takeSent();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].value, 0x01);
  EXPECT_EQ(sent[1].value, 0x02);
  EXPECT_DOUBLE_EQ(sent[1].atSeconds, toSeconds(start + 2 * frame));
}

TEST_F(SciTest, TransmitFlagsClearOnlyAfterScsrWasRead) {
  enable(0x33);
  io.setReg(reg::scdr, 0x01);  // no SCSR read first: TC stays set
  EXPECT_EQ(io.reg(reg::scsr) & bits::tc, bits::tc);
  io.setReg(reg::scdr, 0x02);  // SCSR was read just now: this write clears TC and TDRE
  EXPECT_EQ(io.reg(reg::scsr) & (bits::tc | bits::tdre), 0);
}

TEST_F(SciTest, RdrfSetsAtTheStopBitSampleAndClearsAfterScsrThenScdr) {
  enable(0x33);
  const Cycles start = io.now() + 100;
  hostSendsAt(0x5A, start);
  // The stop bit is sampled in its middle, 9.5 bit times after the start edge.
  io.wait(100 + 9 * 1664);
  EXPECT_EQ(io.reg(reg::scsr) & bits::rdrf, 0);
  io.wait(1664);
  EXPECT_EQ(io.reg(reg::scsr) & bits::rdrf, bits::rdrf);
  EXPECT_EQ(io.reg(reg::scdr), 0x5A);
  EXPECT_EQ(io.reg(reg::scsr) & bits::rdrf, 0);
}

TEST_F(SciTest, ReadingScdrWithoutScsrFirstLeavesRdrfSet) {
  enable(0x33, bits::re);
  hostSendsAt(0x77, io.now());
  io.wait(10 * 1664);
  EXPECT_EQ(io.reg(reg::scdr), 0x77);
  EXPECT_EQ(io.reg(reg::scsr) & bits::rdrf, bits::rdrf);
  EXPECT_EQ(io.reg(reg::scdr), 0x77);
  EXPECT_EQ(io.reg(reg::scsr) & bits::rdrf, 0);
}

TEST_F(SciTest, SecondByteBeforeTheFirstIsReadOverrunsAndIsLost) {
  enable(0x33);
  hostSendsAt(0x11, io.now());
  hostSendsAt(0x22, io.now());  // right behind it on the wire
  io.wait(21 * 1664);
  const std::uint8_t status = io.reg(reg::scsr);
  EXPECT_EQ(status & (bits::rdrf | bits::orun), bits::rdrf | bits::orun);
  EXPECT_EQ(io.reg(reg::scdr), 0x11);
  EXPECT_EQ(io.reg(reg::scsr) & (bits::rdrf | bits::orun), 0);
  hostSendsAt(0x33, io.now());
  io.wait(10 * 1664);
  EXPECT_EQ(io.reg(reg::scsr) & (bits::rdrf | bits::orun), bits::rdrf);
  EXPECT_EQ(io.reg(reg::scdr), 0x33);
}

struct LineCase {
  const char* name;
  double hostBaud;
  std::uint8_t sent;
  std::uint8_t chipBaud;
  std::uint8_t received;
  bool framingError;
};

class SciLineTest : public SciTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SciLineTest, ReceiverSamplesTheWaveformAtItsOwnRate) {
  const LineCase& c = GetParam();
  enable(c.chipBaud, bits::re);
  chip.rxLine().setBaud(c.hostBaud);
  hostSendsAt(c.sent, io.now());
  io.wait(200000);
  const std::uint8_t status = io.reg(reg::scsr);
  ASSERT_EQ(status & bits::rdrf, bits::rdrf);
  EXPECT_EQ((status & bits::fe) != 0, c.framingError);
  EXPECT_EQ(io.reg(reg::scdr), c.received);
  EXPECT_EQ(io.reg(reg::scsr) & (bits::rdrf | bits::orun), 0) << "exactly one byte came in";
}

INSTANTIATE_TEST_SUITE_P(
    Baud, SciLineTest,
    ::testing::Values(LineCase{"matched1200", 1200, 0xC3, 0x33, 0xC3, false},
                      LineCase{"matched9600", 9600, 0x3C, 0x30, 0x3C, false},
                      LineCase{"ff7812", 7812.5, 0xFF, 0xA2, 0xFF, false},
                      // The boot ROM's baud test: $FF at 1200 seen at 7812.5
                      LineCase{"ff1200at7812", 1200, 0xFF, 0xA2, 0xC0, false},
                      // A slow $00 holds the line low through the stop bit sample.
                      LineCase{"zero1200at7812", 1200, 0x00, 0xA2, 0x00, true},
                      LineCase{"zero1200at9600", 1200, 0x00, 0x30, 0x00, true},
                      // A fast $00 is over before the slow receiver's second sample.
                      LineCase{"zero9600at1200", 9600, 0x00, 0x33, 0xFF, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SciTest, AByteAt1200SeenAt9600ComesWithAFramingErrorAndMore) {
  enable(0x30, bits::re);
  chip.rxLine().setBaud(1200);
  hostSendsAt(0x5A, io.now());
  io.wait(208 * 10);
  std::uint8_t status = io.reg(reg::scsr);
  ASSERT_EQ(status & bits::rdrf, bits::rdrf);
  EXPECT_EQ(status & bits::fe, bits::fe);
  EXPECT_EQ(io.reg(reg::scdr), 0x00);
  io.wait(1664 * 10);
  EXPECT_EQ(io.reg(reg::scsr) & bits::rdrf, bits::rdrf) << "the rest of the character";
}

TEST_F(SciTest, ChangingTheRateWhileAFrameIsOnTheLineGarblesIt) {
  enable(0x33);
  io.reg(reg::scsr);
  io.setReg(reg::scdr, 0x41);
  io.wait(5 * 1664);
  io.setReg(reg::baud, 0x30);
  io.wait(10 * 1664);
  chip.sync();
  auto sent = chip.sci().takeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].baud, 0.0) << "garbage at either rate";
  io.reg(reg::scsr);
  io.setReg(reg::scdr, 0x42);
  io.wait(10 * 208);
  chip.sync();
  sent = chip.sci().takeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_DOUBLE_EQ(sent[0].baud, eClockHz / 208) << "the next frame goes out at the new rate";

  chip.rxLine().setBaud(9600);
  hostSendsAt(0x41, io.now());
  io.wait(5 * 208);
  io.setReg(reg::baud, 0x33);
  io.wait(10 * 1664);
  const std::uint8_t status = io.reg(reg::scsr);
  ASSERT_EQ(status & bits::rdrf, bits::rdrf);
  EXPECT_EQ(status & bits::fe, bits::fe) << "received across the change";
}

TEST_F(SciTest, IdleLineFlagComesAFullCharacterAfterTheLastStopBit) {
  enable(0x33, bits::re);
  hostSendsAt(0x01, io.now());
  hostSendsAt(0x02, io.now());
  io.wait(20 * 1664 + 9 * 1664);  // second byte in, line idle less than a character
  EXPECT_EQ(io.reg(reg::scsr) & bits::idle, 0);
  io.wait(2 * 1664);
  EXPECT_EQ(io.reg(reg::scsr) & bits::idle, bits::idle);
  io.reg(reg::scdr);
  EXPECT_EQ(io.reg(reg::scsr) & bits::idle, 0);
  io.wait(40 * 1664);
  EXPECT_EQ(io.reg(reg::scsr) & bits::idle, 0) << "not again until another byte arrives";
}

TEST_F(SciTest, InterruptRequestsFollowTheEnableBits) {
  enable(0x33, bits::te | bits::re);
  EXPECT_FALSE(chip.pendingVector(false, false));
  io.setReg(reg::sccr2, bits::te | bits::re | bits::tie);
  EXPECT_EQ(chip.pendingVector(false, false), 0xFFD6) << "TDRE with TIE";
  EXPECT_FALSE(chip.pendingVector(true, false)) << "I bit masks it";
  io.setReg(reg::sccr2, bits::te | bits::re | bits::rie);
  EXPECT_FALSE(chip.pendingVector(false, false));
  hostSendsAt(0x42, io.now());
  io.wait(10 * 1664);
  EXPECT_EQ(chip.pendingVector(false, false), 0xFFD6) << "RDRF with RIE";
}

TEST_F(SciTest, BreakHoldsTxdLowUntilSbkClears) {
  enable(0x33, bits::te);
  const Cycles start = io.now();
  io.setReg(reg::sccr2, bits::te | bits::sbk);
  io.wait(35 * 1664);
  EXPECT_TRUE(chip.sci().sendingBreak());
  EXPECT_EQ(io.reg(reg::portd) & 0x02, 0);
  io.setReg(reg::sccr2, bits::te);
  io.wait(10 * 1664);  // the break character in progress completes
  chip.sync();
  const auto breaks = chip.sci().takeBreaks();
  ASSERT_EQ(breaks.size(), 1U);
  EXPECT_DOUBLE_EQ(breaks[0].fromSeconds, toSeconds(start));
  EXPECT_DOUBLE_EQ(breaks[0].toSeconds, toSeconds(start + 40 * 1664));
  EXPECT_EQ(io.reg(reg::portd) & 0x02, 0x02);
}

}  // namespace
}  // namespace hc11::chip
