#include <gtest/gtest.h>

#include <string>

#include "chip/chip.h"
#include "chip_access.h"

namespace hc11::chip {
namespace {

using testing::ChipAccess;

constexpr Cycles ms = 2000;

class EepromTest : public ::testing::Test {
 protected:
  explicit EepromTest(Variant variant = Variant::e2, Mode mode = Mode::bootstrap)
      : chip(variant, ChipOptions{mode, {}}), io(chip) {
    if (variant == Variant::e2 && mode == Mode::bootstrap) io.setReg(reg::bprot, 0x00);
  }

  // The Reference Manual's sequence: EELAT, latch, EEPGM, wait, PPROG off.
  void operate(std::uint16_t address, std::uint8_t value, std::uint8_t mode, Cycles pulse) {
    io.setReg(reg::pprog, static_cast<std::uint8_t>(mode | bits::eelat));
    chip.write(address, value);
    io.setReg(reg::pprog, static_cast<std::uint8_t>(mode | bits::eelat | bits::eepgm));
    io.wait(pulse);
    io.setReg(reg::pprog, 0x00);
  }
  void program(std::uint16_t address, std::uint8_t value, Cycles pulse = 10 * ms) {
    operate(address, value, 0, pulse);
  }
  void eraseByte(std::uint16_t address, Cycles pulse = 10 * ms) {
    operate(address, 0xFF, bits::byte | bits::erase, pulse);
  }

  Chip chip;
  ChipAccess io;
};

TEST_F(EepromTest, ProgrammingOnlyClearsBits) {
  program(0xF900, 0x55);
  EXPECT_EQ(chip.read(0xF900), 0x55);
  program(0xF900, 0x50);  // the manual's example: no erase needed
  EXPECT_EQ(chip.read(0xF900), 0x50);
  program(0xF900, 0xAA);
  EXPECT_EQ(chip.read(0xF900), 0x00) << "ones cannot come back without an erase";
  eraseByte(0xF900);
  program(0xF900, 0xAA);
  EXPECT_EQ(chip.read(0xF900), 0xAA);
}

struct PulseCase {
  Cycles length;
  std::uint8_t result;  // of programming $00 into an erased cell
};

class EepromPulseTest : public EepromTest, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(EepromPulseTest, PulseLengthDecidesHowMuchOfTheCellChanges) {
  program(0xF810, 0x00, GetParam().length);
  EXPECT_EQ(chip.read(0xF810), GetParam().result);
  // An erase pulse follows the same rule, moving bits the other way.
  chip.eeprom().poke(0xF810, 0x00);
  eraseByte(0xF810, GetParam().length);
  EXPECT_EQ(chip.read(0xF810), static_cast<std::uint8_t>(~GetParam().result));
}

INSTANTIATE_TEST_SUITE_P(Lengths, EepromPulseTest,
                         ::testing::Values(PulseCase{500, 0xFF},       // 0.25 ms: nothing
                                           PulseCase{2999, 0xFF},      // just under 1.5 ms: nothing
                                           PulseCase{3500, 0xF0},      // 1.75 ms: half the bits
                                           PulseCase{3999, 0x80},      // nearly there
                                           PulseCase{4000, 0x00},      // 2 ms: soft mode is enough
                                           PulseCase{20 * ms, 0x00}),  // hard mode with margin
                         [](const auto& p) { return "cycles" + std::to_string(p.param.length); });

TEST_F(EepromTest, SettingEelatAndEepgmInOneWriteSetsNeither) {
  io.setReg(reg::pprog, bits::eelat | bits::eepgm);
  EXPECT_EQ(io.reg(reg::pprog), 0x00);
  chip.write(0xF820, 0x00);  // not latched: EELAT is off
  io.setReg(reg::pprog, bits::eelat);
  io.setReg(reg::pprog, bits::eelat | bits::eepgm);
  io.wait(10 * ms);
  io.setReg(reg::pprog, 0x00);
  EXPECT_EQ(chip.read(0xF820), 0xFF) << "nothing latched, nothing programmed";
}

TEST_F(EepromTest, EepgmWithoutEelatIsIgnored) {
  io.setReg(reg::pprog, bits::eepgm);
  EXPECT_EQ(io.reg(reg::pprog), 0x00);
}

TEST_F(EepromTest, WritesWhileThePumpRunsAreIgnored) {
  io.setReg(reg::pprog, bits::eelat);
  chip.write(0xF830, 0x0F);
  io.setReg(reg::pprog, bits::eelat | bits::eepgm);
  chip.write(0xF830, 0x00);  // too late: the latch is closed
  chip.write(0xF831, 0x00);
  io.setReg(reg::pprog, bits::eelat | bits::eepgm | bits::erase);  // PPROG bits hold too
  EXPECT_EQ(io.reg(reg::pprog), bits::eelat | bits::eepgm);
  io.wait(10 * ms);
  io.setReg(reg::pprog, 0x00);
  EXPECT_EQ(chip.read(0xF830), 0x0F);
  EXPECT_EQ(chip.read(0xF831), 0xFF);
}

TEST_F(EepromTest, ArrayIsOffTheBusWhileEelatIsSet) {
  program(0xF840, 0x3C);
  io.setReg(reg::pprog, bits::eelat);
  EXPECT_NE(chip.read(0xF840), 0x3C);
  chip.write(0xF840, 0x00);
  io.setReg(reg::pprog, bits::eelat | bits::eepgm);
  io.wait(10 * ms);
  io.setReg(reg::pprog, bits::eelat);  // pump off, latch still on
  EXPECT_NE(chip.read(0xF840), 0x00) << "a read-back before PPROG is cleared must not look right";
  io.setReg(reg::pprog, 0x00);
  EXPECT_EQ(chip.read(0xF840), 0x00);
  EXPECT_EQ(chip.read(0xF841), 0xFF);
}

TEST_F(EepromTest, ByteRowAndBulkEraseCoverTheirCellsOnly) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::uint16_t latchAt;
    std::uint16_t firstErased;
    std::uint16_t lastErased;
  };
  for (const Case c :
       {Case{"byte", bits::byte | bits::erase, 0xFA25, 0xFA25, 0xFA25},
        Case{"byte over row", bits::byte | bits::row | bits::erase, 0xFA25, 0xFA25, 0xFA25},
        Case{"row", bits::row | bits::erase, 0xFA25, 0xFA20, 0xFA2F},
        Case{"bulk", bits::erase, 0xFA25, 0xF800, 0xFFFF}}) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t a = 0xF800; a <= 0xFFFF; ++a)
      chip.eeprom().poke(static_cast<std::uint16_t>(a), 0x00);
    operate(c.latchAt, 0x00, c.mode, 10 * ms);
    for (std::uint32_t a = 0xF800; a <= 0xFFFF; ++a) {
      const bool erased = a >= c.firstErased && a <= c.lastErased;
      ASSERT_EQ(chip.read(static_cast<std::uint16_t>(a)), erased ? 0xFF : 0x00) << std::hex << a;
    }
  }
}

TEST_F(EepromTest, StuckBitsKeepTheirValue) {
  chip.eeprom().setStuckMask(0xF850, 0x81);  // bit 7 stuck at 1, bit 0 stuck at 1
  program(0xF850, 0x00);
  EXPECT_EQ(chip.read(0xF850), 0x81);
  chip.eeprom().poke(0xF851, 0x00);
  chip.eeprom().setStuckMask(0xF851, 0x0F);  // low half stuck at 0
  eraseByte(0xF851);
  EXPECT_EQ(chip.read(0xF851), 0xF0);
}

TEST_F(EepromTest, BlockProtectGuards512ByteBlocks) {
  Chip part{Variant::e2};
  ChipAccess regs{part};
  EXPECT_EQ(regs.reg(reg::bprot), 0x1F) << "everything protected out of reset";
  regs.wait(1000);
  regs.setReg(reg::bprot, 0x1E);  // special mode: clearable long after reset; BPRT0 off
  EXPECT_EQ(regs.reg(reg::bprot), 0x1E);
  for (const std::uint16_t address : {std::uint16_t{0xF800}, std::uint16_t{0xF9FF},
                                      std::uint16_t{0xFA00}, std::uint16_t{0xFFFF}}) {
    regs.setReg(reg::pprog, bits::eelat);
    part.write(address, 0x00);
    regs.setReg(reg::pprog, bits::eelat | bits::eepgm);
    regs.wait(10 * ms);
    regs.setReg(reg::pprog, 0x00);
  }
  EXPECT_EQ(part.read(0xF800), 0x00);
  EXPECT_EQ(part.read(0xF9FF), 0x00);
  EXPECT_EQ(part.read(0xFA00), 0xFF);
  EXPECT_EQ(part.read(0xFFFF), 0xFF);
}

TEST_F(EepromTest, NormalModeClearsBlockProtectOnlyInTheFirst64Cycles) {
  struct Case {
    Cycles writeAt;
    std::uint8_t after;
  };
  for (const Case c : {Case{0, 0x00}, Case{63, 0x00}, Case{64, 0x1F}, Case{5000, 0x1F}}) {
    SCOPED_TRACE(c.writeAt);
    Chip part{Variant::e2, ChipOptions{Mode::singleChip, {}}};
    ChipAccess regs{part};
    regs.wait(c.writeAt);
    regs.setReg(reg::bprot, 0x00);
    EXPECT_EQ(regs.reg(reg::bprot), c.after);
  }
  Chip part{Variant::e2, ChipOptions{Mode::singleChip, {}}};
  ChipAccess regs{part};
  regs.setReg(reg::bprot, 0x00);
  regs.wait(5000);
  regs.setReg(reg::bprot, 0x04);
  EXPECT_EQ(regs.reg(reg::bprot), 0x04) << "protection can be set again at any time";
}

class A1EepromTest : public EepromTest {
 protected:
  A1EepromTest() : EepromTest(Variant::a1) {}
};

TEST_F(A1EepromTest, ArraySitsAtB600WithoutBlockProtect) {
  program(0xB600, 0x12);
  program(0xB7FF, 0x34);
  EXPECT_EQ(chip.read(0xB600), 0x12);
  EXPECT_EQ(chip.read(0xB7FF), 0x34);
  EXPECT_EQ(chip.read(0xB800), 0xFF);
  EXPECT_EQ(chip.eeprom().size(), 512U);
  io.setReg(reg::pprog, bits::elat | bits::byte);
  EXPECT_EQ(io.reg(reg::pprog), bits::byte) << "bit 5 is not implemented on the A series";
}

}  // namespace
}  // namespace hc11::chip
