// Instruction results, flags and E cycles, a table of cases per group.
// Each case runs its code from 0x8000. Registers an expectation leaves out
// must come out unchanged; memory must be written exactly where it says.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "memory_bus.h"

namespace hc11::cpu::test {
namespace {

constexpr std::uint8_t C = ccr::c, V = ccr::v, Z = ccr::z, N = ccr::n, I = ccr::i, H = ccr::h;
constexpr std::uint16_t origin = 0x8000;

struct Expect {
  std::optional<std::uint8_t> a = {}, b = {}, ccr = {};
  std::optional<std::uint16_t> x = {}, y = {}, sp = {}, pc = {};  // pc: default is just past the code
};

using Bytes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

struct Case {
  std::string name = {};
  std::vector<std::uint8_t> code = {};
  Registers in = {};
  Expect out = {};
  int cycles = 0;  // all steps together
  Bytes memoryIn = {};
  Bytes memoryOut = {};
  int steps = 1;
  std::uint8_t ccrMask = 0xFF;  // flags the manual leaves undefined are masked out
  bool dUndefined = false;      // remainder of a division by zero or an overflow
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class InstructionTest : public ::testing::TestWithParam<Case> {};

TEST_P(InstructionTest, RegistersFlagsMemoryAndCycles) {
  const Case& c = GetParam();
  MemoryBus bus;
  bus.load(origin, c.code);
  for (auto [address, value] : c.memoryIn) bus.memory[address] = value;
  Cpu cpu(bus);
  cpu.registers() = c.in;
  cpu.registers().pc = origin;
  bus.logging = true;

  int cycles = 0;
  for (int i = 0; i < c.steps; ++i) cycles += cpu.step();

  const Registers& r = cpu.registers();
  EXPECT_EQ(cycles, c.cycles);
  if (!c.dUndefined) {
    EXPECT_EQ(r.a, c.out.a.value_or(c.in.a)) << "A";
    EXPECT_EQ(r.b, c.out.b.value_or(c.in.b)) << "B";
  }
  EXPECT_EQ(r.ccr & c.ccrMask, c.out.ccr.value_or(c.in.ccr) & c.ccrMask) << "CCR";
  EXPECT_EQ(r.x, c.out.x.value_or(c.in.x)) << "X";
  EXPECT_EQ(r.y, c.out.y.value_or(c.in.y)) << "Y";
  EXPECT_EQ(r.sp, c.out.sp.value_or(c.in.sp)) << "SP";
  EXPECT_EQ(r.pc, c.out.pc.value_or(static_cast<std::uint16_t>(origin + c.code.size()))) << "PC";
  EXPECT_FALSE(cpu.illegalOpcodeTrapped());

  for (auto [address, value] : c.memoryOut) EXPECT_EQ(bus.memory[address], value) << "memory " << address;
  for (const Access& access : bus.log) {
    if (!access.write) continue;
    bool expected = false;
    for (auto [address, value] : c.memoryOut) expected = expected || address == access.address;
    EXPECT_TRUE(expected) << "unexpected write to " << access.address;
  }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// ---------------------------------------------------------------------------
// 8-bit add and subtract: H only from ABA, ADD and ADC.
const std::vector<Case> arithmetic8 = {
    {"adda_half_carry_and_overflow", {0x8B, 0x46}, {.a = 0x3A, .ccr = 0}, {.a = 0x80, .ccr = H | N | V}, 2},
    {"adda_carry_out_to_zero", {0x8B, 0x01}, {.a = 0xFF, .ccr = 0}, {.a = 0x00, .ccr = H | Z | C}, 2},
    {"adca_adds_carry_in", {0x89, 0x00}, {.a = 0x0F, .ccr = C}, {.a = 0x10, .ccr = H}, 2},
    {"aba_two_negatives", {0x1B}, {.a = 0x80, .b = 0x80, .ccr = 0}, {.a = 0x00, .ccr = Z | V | C}, 2},
    {"addb_direct", {0xDB, 0x40}, {.b = 0x01, .ccr = 0}, {.b = 0x80, .ccr = H | N | V}, 3, {{0x40, 0x7F}}},
    {"adcb_extended_clears_h", {0xF9, 0x12, 0x34}, {.b = 0x10, .ccr = H | C}, {.b = 0x21, .ccr = 0}, 4,
     {{0x1234, 0x10}}},
    {"adda_indexed_y", {0x18, 0xAB, 0x05}, {.a = 0x01, .ccr = 0, .y = 0x0100}, {.a = 0x03}, 5, {{0x0105, 0x02}}},
    {"suba_leaves_h", {0x80, 0x01}, {.a = 0x10, .ccr = H}, {.a = 0x0F}, 2},
    {"suba_borrow", {0x80, 0x01}, {.a = 0x00, .ccr = 0}, {.a = 0xFF, .ccr = N | C}, 2},
    {"suba_overflow", {0x80, 0x01}, {.a = 0x80, .ccr = 0}, {.a = 0x7F, .ccr = V}, 2},
    {"sbca_borrow_in", {0x82, 0x00}, {.a = 0x00, .ccr = C}, {.a = 0xFF, .ccr = N | C}, 2},
    {"sbcb_indexed_x", {0xE2, 0x02}, {.b = 0x50, .ccr = C, .x = 0x0100}, {.b = 0x2F, .ccr = 0}, 4,
     {{0x0102, 0x20}}},
    {"cmpa_equal_keeps_a", {0x81, 0x42}, {.a = 0x42, .ccr = 0}, {.ccr = Z}, 2},
    {"cmpb_signed_overflow", {0xC1, 0x80}, {.b = 0x7F, .ccr = 0}, {.ccr = N | V | C}, 2},
    {"cmpa_extended", {0xB1, 0x20, 0x00}, {.a = 0x10, .ccr = C}, {.ccr = 0}, 4, {{0x2000, 0x0F}}},
    {"sba", {0x10}, {.a = 0x05, .b = 0x07, .ccr = 0}, {.a = 0xFE, .ccr = N | C}, 2},
    {"cba_overflow_keeps_a", {0x11}, {.a = 0x7F, .b = 0xFF, .ccr = 0}, {.ccr = N | V | C}, 2},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic8, InstructionTest, ::testing::ValuesIn(arithmetic8), caseName);

// ---------------------------------------------------------------------------
// Read-modify-write on accumulators and memory. Shifts leave V = N xor C.
const std::vector<Case> readModifyWrite = {
    {"nega_80", {0x40}, {.a = 0x80, .ccr = 0}, {.ccr = N | V | C}, 2},
    {"nega_zero_clears_c", {0x40}, {.a = 0x00, .ccr = C}, {.ccr = Z}, 2},
    {"negb_one", {0x50}, {.b = 0x01, .ccr = 0}, {.b = 0xFF, .ccr = N | C}, 2},
    {"coma_sets_c", {0x43}, {.a = 0x00, .ccr = V}, {.a = 0xFF, .ccr = N | C}, 2},
    {"lsra_to_zero", {0x44}, {.a = 0x01, .ccr = N}, {.a = 0x00, .ccr = Z | V | C}, 2},
    {"asra_keeps_sign", {0x47}, {.a = 0x81, .ccr = 0}, {.a = 0xC0, .ccr = N | C}, 2},
    {"asla_overflow", {0x48}, {.a = 0x40, .ccr = 0}, {.a = 0x80, .ccr = N | V}, 2},
    {"rola_through_carry", {0x49}, {.a = 0x80, .ccr = C}, {.a = 0x01, .ccr = V | C}, 2},
    {"rorb_through_carry", {0x56}, {.b = 0x01, .ccr = C}, {.b = 0x80, .ccr = N | C}, 2},
    {"deca_overflow_keeps_c", {0x4A}, {.a = 0x80, .ccr = C}, {.a = 0x7F, .ccr = V | C}, 2},
    {"inca_overflow", {0x4C}, {.a = 0x7F, .ccr = 0}, {.a = 0x80, .ccr = N | V}, 2},
    {"incb_wraps_keeps_c", {0x5C}, {.b = 0xFF, .ccr = C}, {.b = 0x00, .ccr = Z | C}, 2},
    {"decb_to_zero", {0x5A}, {.b = 0x01, .ccr = N}, {.b = 0x00, .ccr = Z}, 2},
    {"tsta_clears_v_and_c", {0x4D}, {.a = 0x80, .ccr = V | C}, {.ccr = N}, 2},
    {"clrb", {0x5F}, {.b = 0x55, .ccr = N | V | C}, {.b = 0x00, .ccr = Z}, 2},
    {"inc_extended", {0x7C, 0x10, 0x00}, {.ccr = 0}, {.ccr = N | V}, 6, {{0x1000, 0x7F}}, {{0x1000, 0x80}}},
    {"neg_indexed_x", {0x60, 0x03}, {.ccr = 0, .x = 0x0200}, {.ccr = N | C}, 6, {{0x0203, 0x01}},
     {{0x0203, 0xFF}}},
    {"asl_indexed_y", {0x18, 0x68, 0x00}, {.ccr = 0, .y = 0x0300}, {.ccr = Z | V | C}, 7, {{0x0300, 0x80}},
     {{0x0300, 0x00}}},
    {"lsr_extended", {0x74, 0x12, 0x00}, {.ccr = N}, {.ccr = V | C}, 6, {{0x1200, 0x03}}, {{0x1200, 0x01}}},
    {"rol_indexed_x", {0x69, 0x00}, {.ccr = 0, .x = 0x0100}, {.ccr = N | V}, 6, {{0x0100, 0x40}},
     {{0x0100, 0x80}}},
    {"com_indexed_y", {0x18, 0x63, 0x01}, {.ccr = 0, .y = 0x0100}, {.ccr = Z | C}, 7, {{0x0101, 0xFF}},
     {{0x0101, 0x00}}},
    {"clr_extended", {0x7F, 0x12, 0x34}, {.ccr = N | C}, {.ccr = Z}, 6, {{0x1234, 0xAA}}, {{0x1234, 0x00}}},
    {"tst_indexed_y_writes_nothing", {0x18, 0x6D, 0x01}, {.ccr = C, .y = 0x0100}, {.ccr = Z}, 7,
     {{0x0101, 0x00}}},
    {"dec_extended", {0x7A, 0x20, 0x00}, {.ccr = 0}, {.ccr = N}, 6, {{0x2000, 0x00}}, {{0x2000, 0xFF}}},
};
INSTANTIATE_TEST_SUITE_P(ReadModifyWrite, InstructionTest, ::testing::ValuesIn(readModifyWrite), caseName);

// ---------------------------------------------------------------------------
// Logic, loads and stores: V cleared, C kept.
const std::vector<Case> logic = {
    {"anda_zero_keeps_c", {0x84, 0x0F}, {.a = 0xF0, .ccr = V | C}, {.a = 0x00, .ccr = Z | C}, 2},
    {"oraa_direct", {0x9A, 0x40}, {.a = 0x01, .ccr = V}, {.a = 0x81, .ccr = N}, 3, {{0x40, 0x80}}},
    {"eorb_indexed_x", {0xE8, 0x00}, {.b = 0xFF, .ccr = 0, .x = 0x0100}, {.b = 0x00, .ccr = Z}, 4,
     {{0x0100, 0xFF}}},
    {"bita_keeps_a", {0x85, 0x80}, {.a = 0x81, .ccr = V}, {.ccr = N}, 2},
    {"bitb_extended_zero", {0xF5, 0x20, 0x00}, {.b = 0x0F, .ccr = C}, {.ccr = Z | C}, 4, {{0x2000, 0xF0}}},
    {"ldaa_immediate_negative", {0x86, 0x80}, {.a = 0x00, .ccr = V | Z}, {.a = 0x80, .ccr = N}, 2},
    {"ldab_indexed_y", {0x18, 0xE6, 0x10}, {.ccr = 0, .y = 0x0100}, {.b = 0x7F}, 5, {{0x0110, 0x7F}}},
    {"staa_extended", {0xB7, 0x12, 0x34}, {.a = 0x00, .ccr = N | V}, {.ccr = Z}, 4, {{0x1234, 0xFF}},
     {{0x1234, 0x00}}},
    {"stab_direct", {0xD7, 0x50}, {.b = 0x80, .ccr = 0}, {.ccr = N}, 3, {}, {{0x50, 0x80}}},
    {"staa_indexed_y", {0x18, 0xA7, 0x02}, {.a = 0x11, .ccr = 0, .y = 0x0100}, {}, 5, {}, {{0x0102, 0x11}}},
};
INSTANTIATE_TEST_SUITE_P(Logic, InstructionTest, ::testing::ValuesIn(logic), caseName);

// ---------------------------------------------------------------------------
// 16-bit arithmetic, compares, loads and stores, including the 18, 1A and CD
// pages.
const std::vector<Case> wide = {
    {"addd_overflow", {0xC3, 0x00, 0x01}, {.a = 0x7F, .b = 0xFF, .ccr = 0}, {.a = 0x80, .b = 0x00, .ccr = N | V},
     4},
    {"addd_carry", {0xC3, 0x00, 0x01}, {.a = 0xFF, .b = 0xFF, .ccr = 0}, {.a = 0x00, .b = 0x00, .ccr = Z | C}, 4},
    {"addd_leaves_h", {0xC3, 0x00, 0x0F}, {.a = 0x00, .b = 0x01, .ccr = H}, {.b = 0x10}, 4},
    {"addd_indexed_y", {0x18, 0xE3, 0x00}, {.a = 0x01, .b = 0x80, .ccr = 0, .y = 0x0100}, {.a = 0x02, .b = 0x00},
     7, {{0x0100, 0x00}, {0x0101, 0x80}}},
    {"subd_direct_borrow", {0x93, 0x40}, {.a = 0x00, .b = 0x00, .ccr = 0}, {.a = 0xFF, .b = 0xFF, .ccr = N | C},
     5, {{0x40, 0x00}, {0x41, 0x01}}},
    {"subd_extended_overflow", {0xB3, 0x20, 0x00}, {.a = 0x80, .b = 0x00, .ccr = 0},
     {.a = 0x7F, .b = 0xFF, .ccr = V}, 6, {{0x2000, 0x00}, {0x2001, 0x01}}},
    {"cpd_immediate_equal", {0x1A, 0x83, 0x12, 0x34}, {.a = 0x12, .b = 0x34, .ccr = 0}, {.ccr = Z}, 5},
    {"cpd_direct", {0x1A, 0x93, 0x40}, {.a = 0x00, .b = 0x05, .ccr = Z}, {.ccr = 0}, 6,
     {{0x40, 0x00}, {0x41, 0x04}}},
    {"cpd_indexed_x", {0x1A, 0xA3, 0x02}, {.a = 0x00, .b = 0x01, .ccr = 0, .x = 0x0100}, {.ccr = N | C}, 7,
     {{0x0102, 0x00}, {0x0103, 0x02}}},
    {"cpd_extended", {0x1A, 0xB3, 0x20, 0x00}, {.a = 0xFF, .b = 0xFF, .ccr = 0}, {.ccr = Z}, 7,
     {{0x2000, 0xFF}, {0x2001, 0xFF}}},
    {"cpd_indexed_y", {0xCD, 0xA3, 0x00}, {.a = 0x80, .b = 0x00, .ccr = 0, .y = 0x0100}, {.ccr = V}, 7,
     {{0x0100, 0x00}, {0x0101, 0x01}}},
    {"cpx_immediate_overflow", {0x8C, 0x00, 0x01}, {.ccr = 0, .x = 0x8000}, {.ccr = V}, 4},
    {"cpx_indexed_y", {0xCD, 0xAC, 0x00}, {.ccr = 0, .x = 0x1234, .y = 0x0100}, {.ccr = Z}, 7,
     {{0x0100, 0x12}, {0x0101, 0x34}}},
    {"cpy_immediate", {0x18, 0x8C, 0x00, 0x00}, {.ccr = N, .y = 0x0000}, {.ccr = Z}, 5},
    {"cpy_direct", {0x18, 0x9C, 0x40}, {.ccr = 0, .y = 0x0001}, {.ccr = N | C}, 6, {{0x40, 0x00}, {0x41, 0x02}}},
    {"cpy_extended", {0x18, 0xBC, 0x20, 0x00}, {.ccr = 0, .y = 0x0001}, {.ccr = N | C}, 7,
     {{0x2000, 0x00}, {0x2001, 0x02}}},
    {"cpy_indexed_x", {0x1A, 0xAC, 0x00}, {.ccr = 0, .x = 0x0100, .y = 0x3000}, {.ccr = Z}, 7,
     {{0x0100, 0x30}, {0x0101, 0x00}}},
    {"cpy_indexed_y", {0x18, 0xAC, 0x00}, {.ccr = 0, .y = 0x0100}, {.ccr = Z}, 7,
     {{0x0100, 0x01}, {0x0101, 0x00}}},
    {"ldd_extended", {0xFC, 0x20, 0x00}, {.ccr = V}, {.a = 0x80, .b = 0x01, .ccr = N}, 5,
     {{0x2000, 0x80}, {0x2001, 0x01}}},
    {"std_indexed_x", {0xED, 0x02}, {.a = 0x12, .b = 0x34, .ccr = 0, .x = 0x0100}, {}, 5, {},
     {{0x0102, 0x12}, {0x0103, 0x34}}},
    {"ldx_immediate_zero", {0xCE, 0x00, 0x00}, {.ccr = N | V, .x = 0xFFFF}, {.ccr = Z, .x = 0x0000}, 3},
    {"ldx_indexed_y", {0xCD, 0xEE, 0x01}, {.ccr = 0, .y = 0x0100}, {.x = 0x1234}, 6,
     {{0x0101, 0x12}, {0x0102, 0x34}}},
    {"stx_indexed_y", {0xCD, 0xEF, 0x00}, {.ccr = 0, .x = 0xBEEF, .y = 0x0100}, {.ccr = N}, 6, {},
     {{0x0100, 0xBE}, {0x0101, 0xEF}}},
    {"ldy_immediate", {0x18, 0xCE, 0x80, 0x00}, {.ccr = 0}, {.ccr = N, .y = 0x8000}, 4},
    {"ldy_direct", {0x18, 0xDE, 0x40}, {.ccr = 0}, {.y = 0x0102}, 5, {{0x40, 0x01}, {0x41, 0x02}}},
    {"ldy_extended", {0x18, 0xFE, 0x20, 0x00}, {.ccr = 0}, {.y = 0x0304}, 6, {{0x2000, 0x03}, {0x2001, 0x04}}},
    {"ldy_indexed_x", {0x1A, 0xEE, 0x00}, {.ccr = 0, .x = 0x0100}, {.y = 0x0506}, 6,
     {{0x0100, 0x05}, {0x0101, 0x06}}},
    {"ldy_indexed_y", {0x18, 0xEE, 0x00}, {.ccr = 0, .y = 0x0100}, {.y = 0x0708}, 6,
     {{0x0100, 0x07}, {0x0101, 0x08}}},
    {"sty_direct", {0x18, 0xDF, 0x40}, {.ccr = 0, .y = 0x1234}, {}, 5, {}, {{0x40, 0x12}, {0x41, 0x34}}},
    {"sty_extended", {0x18, 0xFF, 0x20, 0x00}, {.ccr = 0, .y = 0x5678}, {}, 6, {},
     {{0x2000, 0x56}, {0x2001, 0x78}}},
    {"sty_indexed_x_zero", {0x1A, 0xEF, 0x04}, {.ccr = 0, .x = 0x0100, .y = 0x0000}, {.ccr = Z}, 6,
     {{0x0104, 0xFF}, {0x0105, 0xFF}}, {{0x0104, 0x00}, {0x0105, 0x00}}},
    {"sty_indexed_y", {0x18, 0xEF, 0x00}, {.ccr = 0, .y = 0x0100}, {}, 6, {}, {{0x0100, 0x01}, {0x0101, 0x00}}},
    {"lds_immediate", {0x8E, 0x01, 0xFF}, {.ccr = 0}, {.sp = 0x01FF}, 3},
    {"sts_direct", {0x9F, 0x40}, {.ccr = 0, .sp = 0x01FF}, {}, 4, {}, {{0x40, 0x01}, {0x41, 0xFF}}},
    {"ldd_indexed_address_wraps", {0xEC, 0xFF}, {.ccr = 0, .x = 0xFF01}, {.a = 0xAB, .b = 0xCD, .ccr = N}, 5,
     {{0x0000, 0xAB}, {0x0001, 0xCD}}},
    {"lsrd_to_zero", {0x04}, {.a = 0x00, .b = 0x01, .ccr = N}, {.b = 0x00, .ccr = Z | V | C}, 3},
    {"lsrd_moves_a0_into_b7", {0x04}, {.a = 0x01, .b = 0x00, .ccr = 0}, {.a = 0x00, .b = 0x80}, 3},
    {"asld_overflow", {0x05}, {.a = 0x40, .b = 0x00, .ccr = 0}, {.a = 0x80, .ccr = N | V}, 3},
    {"asld_carry_out", {0x05}, {.a = 0x80, .b = 0x00, .ccr = 0}, {.a = 0x00, .ccr = Z | V | C}, 3},
    {"asld_moves_b7_into_a0", {0x05}, {.a = 0x00, .b = 0x80, .ccr = 0}, {.a = 0x01, .b = 0x00}, 3},
    {"xgdx", {0x8F}, {.a = 0x12, .b = 0x34, .ccr = 0, .x = 0xABCD}, {.a = 0xAB, .b = 0xCD, .x = 0x1234}, 3},
    {"xgdy", {0x18, 0x8F}, {.a = 0x12, .b = 0x34, .ccr = 0, .y = 0xABCD}, {.a = 0xAB, .b = 0xCD, .y = 0x1234}, 4},
    {"inx_wraps_sets_z", {0x08}, {.ccr = 0, .x = 0xFFFF}, {.ccr = Z, .x = 0x0000}, 3},
    {"dex_touches_only_z", {0x09}, {.ccr = Z | C | N, .x = 0x0002}, {.ccr = C | N, .x = 0x0001}, 3},
    {"iny", {0x18, 0x08}, {.ccr = 0, .y = 0xFFFF}, {.ccr = Z, .y = 0x0000}, 4},
    {"dey", {0x18, 0x09}, {.ccr = 0, .y = 0x0001}, {.ccr = Z, .y = 0x0000}, 4},
    {"abx_unsigned", {0x3A}, {.b = 0xFF, .ccr = 0, .x = 0x0001}, {.x = 0x0100}, 3},
    {"aby_no_flags", {0x18, 0x3A}, {.b = 0x80, .ccr = 0, .y = 0xFF80}, {.y = 0x0000}, 4},
};
INSTANTIATE_TEST_SUITE_P(Wide, InstructionTest, ::testing::ValuesIn(wide), caseName);

// ---------------------------------------------------------------------------
// DAA after ADDA of two packed BCD numbers (V is undefined after DAA).
const std::vector<Case> decimal = {
    {"bcd_35_plus_47", {0x8B, 0x47, 0x19}, {.a = 0x35, .ccr = 0}, {.a = 0x82, .ccr = N}, 4, {}, {}, 2, 0xFD},
    {"bcd_99_plus_01", {0x8B, 0x01, 0x19}, {.a = 0x99, .ccr = 0}, {.a = 0x00, .ccr = Z | C}, 4, {}, {}, 2, 0xFD},
    {"bcd_28_plus_19_half_carry", {0x8B, 0x19, 0x19}, {.a = 0x28, .ccr = 0}, {.a = 0x47, .ccr = H}, 4, {}, {}, 2,
     0xFD},
    {"bcd_91_plus_91_carry", {0x8B, 0x91, 0x19}, {.a = 0x91, .ccr = 0}, {.a = 0x82, .ccr = N | C}, 4, {}, {}, 2,
     0xFD},
    {"bcd_99_plus_99", {0x8B, 0x99, 0x19}, {.a = 0x99, .ccr = 0}, {.a = 0x98, .ccr = H | N | C}, 4, {}, {}, 2,
     0xFD},
    {"bcd_38_plus_38", {0x8B, 0x38, 0x19}, {.a = 0x38, .ccr = 0}, {.a = 0x76, .ccr = H}, 4, {}, {}, 2, 0xFD},
    {"bcd_50_plus_50_high_digit", {0x8B, 0x50, 0x19}, {.a = 0x50, .ccr = 0}, {.a = 0x00, .ccr = Z | C}, 4, {}, {},
     2, 0xFD},
    {"bcd_adca_with_carry", {0x0D, 0x89, 0x09, 0x19}, {.a = 0x09, .ccr = 0}, {.a = 0x19, .ccr = H}, 6, {}, {}, 3,
     0xFD},
};
INSTANTIATE_TEST_SUITE_P(Decimal, InstructionTest, ::testing::ValuesIn(decimal), caseName);

// ---------------------------------------------------------------------------
// MUL, IDIV, FDIV.
const std::vector<Case> multiplyDivide = {
    // C = bit 7 of B so that ADCA #0 rounds A; nothing else changes.
    {"mul_carry_is_b7", {0x3D}, {.a = 0x12, .b = 0x34, .ccr = N | Z | V}, {.a = 0x03, .b = 0xA8, .ccr = N | Z | V | C},
     10},
    {"mul_ff_ff", {0x3D}, {.a = 0xFF, .b = 0xFF, .ccr = C}, {.a = 0xFE, .b = 0x01, .ccr = 0}, 10},
    {"mul_zero_leaves_z", {0x3D}, {.a = 0x00, .b = 0x55, .ccr = 0}, {.a = 0x00, .b = 0x00}, 10},
    {"mul_then_adca_rounds", {0x3D, 0x89, 0x00}, {.a = 0x80, .b = 0x01, .ccr = 0}, {.a = 0x01, .b = 0x80, .ccr = 0},
     12, {}, {}, 2},
    {"idiv", {0x02}, {.a = 0x00, .b = 0x07, .ccr = Z | C, .x = 0x0002}, {.b = 0x01, .ccr = 0, .x = 0x0003}, 41},
    {"idiv_quotient_zero", {0x02}, {.a = 0x00, .b = 0x01, .ccr = V, .x = 0x0002}, {.ccr = Z, .x = 0x0000}, 41},
    {"idiv_ffff_by_one", {0x02}, {.a = 0xFF, .b = 0xFF, .ccr = 0, .x = 0x0001}, {.a = 0x00, .b = 0x00, .x = 0xFFFF},
     41},
    {"idiv_large", {0x02}, {.a = 0xC3, .b = 0x50, .ccr = 0, .x = 0x0064}, {.a = 0x00, .b = 0x00, .x = 0x01F4}, 41},
    {"idiv_by_zero", {0x02}, {.a = 0x12, .b = 0x34, .ccr = Z | V, .x = 0x0000}, {.ccr = C, .x = 0xFFFF}, 41, {}, {},
     1, 0xFF, true},
    {"fdiv_half", {0x03}, {.a = 0x00, .b = 0x01, .ccr = 0, .x = 0x0002}, {.b = 0x00, .x = 0x8000}, 41},
    {"fdiv_third", {0x03}, {.a = 0x00, .b = 0x01, .ccr = 0, .x = 0x0003}, {.b = 0x01, .x = 0x5555}, 41},
    {"fdiv_quarter", {0x03}, {.a = 0x20, .b = 0x00, .ccr = Z, .x = 0x8000}, {.a = 0x00, .ccr = 0, .x = 0x4000}, 41},
    {"fdiv_zero_numerator", {0x03}, {.a = 0x00, .b = 0x00, .ccr = 0, .x = 0x0005}, {.ccr = Z, .x = 0x0000}, 41},
    {"fdiv_just_below_one", {0x03}, {.a = 0xFF, .b = 0xFE, .ccr = 0, .x = 0xFFFF},
     {.a = 0xFF, .b = 0xFE, .x = 0xFFFE}, 41},
    {"fdiv_overflow_equal", {0x03}, {.a = 0x00, .b = 0x02, .ccr = 0, .x = 0x0002}, {.ccr = V, .x = 0xFFFF}, 41, {},
     {}, 1, 0xFF, true},
    {"fdiv_overflow_greater", {0x03}, {.a = 0x80, .b = 0x00, .ccr = C, .x = 0x0100}, {.ccr = V, .x = 0xFFFF}, 41,
     {}, {}, 1, 0xFF, true},
    {"fdiv_by_zero", {0x03}, {.a = 0x00, .b = 0x01, .ccr = Z, .x = 0x0000}, {.ccr = V | C, .x = 0xFFFF}, 41, {}, {},
     1, 0xFF, true},
};
INSTANTIATE_TEST_SUITE_P(MultiplyDivide, InstructionTest, ::testing::ValuesIn(multiplyDivide), caseName);

// ---------------------------------------------------------------------------
// Bit manipulation: BSET/BCLR set N and Z from the result, BRSET/BRCLR no flags.
const std::vector<Case> bits = {
    {"bset_direct", {0x14, 0x40, 0x81}, {.ccr = Z | V}, {.ccr = N}, 6, {{0x40, 0x00}}, {{0x40, 0x81}}},
    {"bclr_direct", {0x15, 0x40, 0x01}, {.ccr = 0}, {.ccr = N}, 6, {{0x40, 0x81}}, {{0x40, 0x80}}},
    {"bclr_indexed_x_to_zero", {0x1D, 0x02, 0xFF}, {.ccr = N | C, .x = 0x0100}, {.ccr = Z | C}, 7,
     {{0x0102, 0x5A}}, {{0x0102, 0x00}}},
    {"bset_indexed_x", {0x1C, 0x00, 0x80}, {.ccr = 0, .x = 0x1000}, {.ccr = N}, 7, {{0x1000, 0x01}},
     {{0x1000, 0x81}}},
    {"bset_indexed_y", {0x18, 0x1C, 0x00, 0x01}, {.ccr = 0, .y = 0x0100}, {}, 8, {{0x0100, 0x10}},
     {{0x0100, 0x11}}},
    {"bclr_indexed_y", {0x18, 0x1D, 0x03, 0x10}, {.ccr = 0, .y = 0x0100}, {}, 8, {{0x0103, 0x11}},
     {{0x0103, 0x01}}},
    {"brset_direct_taken", {0x12, 0x40, 0x03, 0x10}, {.ccr = 0}, {.pc = 0x8014}, 6, {{0x40, 0x07}}},
    {"brset_direct_not_taken", {0x12, 0x40, 0x03, 0x10}, {.ccr = Z}, {}, 6, {{0x40, 0x05}}},
    {"brset_empty_mask_taken", {0x12, 0x40, 0x00, 0x10}, {.ccr = 0}, {.pc = 0x8014}, 6, {{0x40, 0x00}}},
    {"brclr_direct_taken", {0x13, 0x40, 0x80, 0x02}, {.ccr = 0}, {.pc = 0x8006}, 6, {{0x40, 0x7F}}},
    {"brclr_indexed_x_backward", {0x1F, 0x01, 0x80, 0xFC}, {.ccr = 0, .x = 0x0100}, {.pc = 0x8000}, 7,
     {{0x0101, 0x7F}}},
    {"brclr_indexed_x_not_taken", {0x1F, 0x01, 0x81, 0xFC}, {.ccr = 0, .x = 0x0100}, {}, 7, {{0x0101, 0x01}}},
    {"brset_indexed_x_taken", {0x1E, 0x00, 0x0F, 0x7F}, {.ccr = 0, .x = 0x0100}, {.pc = 0x8083}, 7,
     {{0x0100, 0x3F}}},
    {"brset_indexed_y_taken", {0x18, 0x1E, 0x00, 0x01, 0x02}, {.ccr = 0, .y = 0x0100}, {.pc = 0x8007}, 8,
     {{0x0100, 0x01}}},
    {"brclr_indexed_y_not_taken", {0x18, 0x1F, 0x00, 0x01, 0x02}, {.ccr = 0, .y = 0x0100}, {}, 8,
     {{0x0100, 0x01}}},
};
INSTANTIATE_TEST_SUITE_P(Bits, InstructionTest, ::testing::ValuesIn(bits), caseName);

// ---------------------------------------------------------------------------
// Transfers, condition codes, stack and jumps.
const std::vector<Case> transfers = {
    {"nop", {0x01}, {.ccr = 0}, {}, 2},
    {"tab", {0x16}, {.a = 0x80, .b = 0x00, .ccr = V | Z}, {.b = 0x80, .ccr = N}, 2},
    {"tba", {0x17}, {.a = 0x01, .b = 0x00, .ccr = N}, {.a = 0x00, .ccr = Z}, 2},
    {"tap_clears_x", {0x06}, {.a = 0x00, .ccr = 0xD0}, {.ccr = 0x00}, 2},
    {"tap_cannot_set_x", {0x06}, {.a = 0xFF, .ccr = 0x00}, {.ccr = 0xBF}, 2},
    {"tpa", {0x07}, {.a = 0x00, .ccr = 0xC5}, {.a = 0xC5}, 2},
    {"clc", {0x0C}, {.ccr = 0xFF}, {.ccr = 0xFE}, 2},
    {"sec", {0x0D}, {.ccr = 0x00}, {.ccr = C}, 2},
    {"clv", {0x0A}, {.ccr = 0xFF}, {.ccr = 0xFD}, 2},
    {"sev", {0x0B}, {.ccr = 0x00}, {.ccr = V}, 2},
    {"sei", {0x0F}, {.ccr = 0x00}, {.ccr = I}, 2},
    {"cli", {0x0E}, {.ccr = 0xD0}, {.ccr = 0xC0}, 2},
    {"tsx", {0x30}, {.ccr = 0, .sp = 0x01F0}, {.x = 0x01F1}, 3},
    {"txs", {0x35}, {.ccr = 0, .x = 0x0200}, {.sp = 0x01FF}, 3},
    {"tsy", {0x18, 0x30}, {.ccr = 0, .sp = 0x01F0}, {.y = 0x01F1}, 4},
    {"tys", {0x18, 0x35}, {.ccr = 0, .y = 0x0200}, {.sp = 0x01FF}, 4},
    {"ins", {0x31}, {.ccr = 0, .sp = 0x01F0}, {.sp = 0x01F1}, 3},
    {"des", {0x34}, {.ccr = 0, .sp = 0x01F0}, {.sp = 0x01EF}, 3},
    {"psha", {0x36}, {.a = 0x5A, .ccr = 0, .sp = 0x01FF}, {.sp = 0x01FE}, 3, {}, {{0x01FF, 0x5A}}},
    {"pshb", {0x37}, {.b = 0xA5, .ccr = 0, .sp = 0x01FF}, {.sp = 0x01FE}, 3, {}, {{0x01FF, 0xA5}}},
    {"pula", {0x32}, {.ccr = 0, .sp = 0x01FE}, {.a = 0x80, .sp = 0x01FF}, 4, {{0x01FF, 0x80}}},
    {"pulb", {0x33}, {.ccr = 0, .sp = 0x01FE}, {.b = 0xA5, .sp = 0x01FF}, 4, {{0x01FF, 0xA5}}},
    {"pshx_low_byte_first", {0x3C}, {.ccr = 0, .x = 0x1234, .sp = 0x01FF}, {.sp = 0x01FD}, 4, {},
     {{0x01FF, 0x34}, {0x01FE, 0x12}}},
    {"pshy", {0x18, 0x3C}, {.ccr = 0, .y = 0x1234, .sp = 0x01FF}, {.sp = 0x01FD}, 5, {},
     {{0x01FF, 0x34}, {0x01FE, 0x12}}},
    {"pulx", {0x38}, {.ccr = 0, .sp = 0x01FD}, {.x = 0x1234, .sp = 0x01FF}, 5, {{0x01FE, 0x12}, {0x01FF, 0x34}}},
    {"puly", {0x18, 0x38}, {.ccr = 0, .sp = 0x01FD}, {.y = 0x1234, .sp = 0x01FF}, 6,
     {{0x01FE, 0x12}, {0x01FF, 0x34}}},
    {"jsr_extended", {0xBD, 0x90, 0x00}, {.ccr = 0, .sp = 0x01FF}, {.sp = 0x01FD, .pc = 0x9000}, 6, {},
     {{0x01FF, 0x03}, {0x01FE, 0x80}}},
    {"jsr_direct", {0x9D, 0x40}, {.ccr = 0, .sp = 0x01FF}, {.sp = 0x01FD, .pc = 0x0040}, 5, {},
     {{0x01FF, 0x02}, {0x01FE, 0x80}}},
    {"jsr_indexed_x", {0xAD, 0x10}, {.ccr = 0, .x = 0x9000, .sp = 0x01FF}, {.sp = 0x01FD, .pc = 0x9010}, 6, {},
     {{0x01FF, 0x02}, {0x01FE, 0x80}}},
    {"jsr_indexed_y", {0x18, 0xAD, 0x10}, {.ccr = 0, .y = 0x9000, .sp = 0x01FF}, {.sp = 0x01FD, .pc = 0x9010}, 7,
     {}, {{0x01FF, 0x03}, {0x01FE, 0x80}}},
    {"bsr_backward", {0x8D, 0xFE}, {.ccr = 0, .sp = 0x01FF}, {.sp = 0x01FD, .pc = 0x8000}, 6, {},
     {{0x01FF, 0x02}, {0x01FE, 0x80}}},
    {"rts", {0x39}, {.ccr = 0, .sp = 0x01FD}, {.sp = 0x01FF, .pc = 0x1234}, 5, {{0x01FE, 0x12}, {0x01FF, 0x34}}},
    {"jmp_extended", {0x7E, 0x12, 0x34}, {.ccr = 0}, {.pc = 0x1234}, 3},
    {"jmp_indexed_x", {0x6E, 0x10}, {.ccr = 0, .x = 0x9000}, {.pc = 0x9010}, 3},
    {"jmp_indexed_y", {0x18, 0x6E, 0x00}, {.ccr = 0, .y = 0x9000}, {.pc = 0x9000}, 4},
    {"stop_disabled_by_s_is_nop", {0xCF}, {.ccr = 0x80}, {}, 2},
};
INSTANTIATE_TEST_SUITE_P(Transfers, InstructionTest, ::testing::ValuesIn(transfers), caseName);

// ---------------------------------------------------------------------------
// Conditional branches: every condition both ways, 3 cycles either way.
struct BranchCase {
  std::uint8_t opcode;
  std::uint8_t ccr;
  bool taken;
};

class BranchTest : public ::testing::TestWithParam<BranchCase> {};

TEST_P(BranchTest, TakenOrNot) {
  const BranchCase& c = GetParam();
  MemoryBus bus;
  bus.load(origin, {c.opcode, 0x10});
  Cpu cpu(bus);
  cpu.registers().ccr = c.ccr;
  cpu.registers().pc = origin;
  EXPECT_EQ(cpu.step(), 3);
  EXPECT_EQ(cpu.registers().pc, c.taken ? 0x8012 : 0x8002);
  EXPECT_EQ(cpu.registers().ccr, c.ccr);
}

const std::vector<BranchCase> branchCases = {
    {0x20, 0x00, true},      {0x20, 0xFF, true},      {0x21, 0x00, false},    {0x21, 0xFF, false},
    {0x22, 0x00, true},      {0x22, C, false},        {0x22, Z, false},       {0x23, C, true},
    {0x23, Z, true},         {0x23, 0x00, false},     {0x24, 0x00, true},     {0x24, C, false},
    {0x25, C, true},         {0x25, 0x00, false},     {0x26, 0x00, true},     {0x26, Z, false},
    {0x27, Z, true},         {0x27, 0x00, false},     {0x28, 0x00, true},     {0x28, V, false},
    {0x29, V, true},         {0x29, 0x00, false},     {0x2A, 0x00, true},     {0x2A, N, false},
    {0x2B, N, true},         {0x2B, 0x00, false},     {0x2C, 0x00, true},     {0x2C, N | V, true},
    {0x2C, N, false},        {0x2C, V, false},        {0x2D, N, true},        {0x2D, V, true},
    {0x2D, 0x00, false},     {0x2D, N | V, false},    {0x2E, 0x00, true},     {0x2E, N | V, true},
    {0x2E, Z, false},        {0x2E, N, false},        {0x2E, Z | N | V, false}, {0x2F, Z, true},
    {0x2F, N, true},         {0x2F, V, true},         {0x2F, 0x00, false},    {0x2F, N | V, false},
};

INSTANTIATE_TEST_SUITE_P(Conditions, BranchTest, ::testing::ValuesIn(branchCases),
                         [](const ::testing::TestParamInfo<BranchCase>& param) {
                           char name[32];
                           std::snprintf(name, sizeof name, "op%02X_ccr%02X", param.param.opcode, param.param.ccr);
                           return std::string(name);
                         });

TEST(BranchTest, BackwardBranchToItself) {
  MemoryBus bus;
  bus.load(origin, {0x20, 0xFE});
  Cpu cpu(bus);
  cpu.registers().pc = origin;
  EXPECT_EQ(cpu.step(), 3);
  EXPECT_EQ(cpu.registers().pc, origin);
}

}  // namespace
}  // namespace hc11::cpu::test
