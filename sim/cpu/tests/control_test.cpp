// Reset, interrupts, traps, WAI, STOP, TEST and the order of bus accesses.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "memory_bus.h"

namespace hc11::cpu::test {
namespace {

// Single-steps the CPU core and checks registers, cycle counts, the stacked frame and the bus log
// around resets, interrupts, traps and the halted states. The main fixture gives each vector its
// own handler address holding one RTI, so the PC after a step tells which vector was taken and the
// next step returns from it. Tests load code at the reset address, set registers directly and fill
// the pending list before stepping. Later tests build their own bus, to remap vector fetches or to
// record the exact data accesses of single instructions.
constexpr std::uint16_t sciVector = 0xFFD6, irqVector = 0xFFF2;
constexpr std::uint16_t sciHandler = 0x9000, irqHandler = 0x9100, xirqHandler = 0x9200,
                        swiHandler = 0x9300, illegalHandler = 0x9400;
constexpr std::uint8_t nop = 0x01, rti = 0x3B, cli = 0x0E, sei = 0x0F, tap = 0x06, wai = 0x3E,
                       stop = 0xCF, swi = 0x3F;

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.setWord(vector::reset, 0x8000);
    bus.setWord(sciVector, sciHandler);
    bus.setWord(irqVector, irqHandler);
    bus.setWord(vector::xirq, xirqHandler);
    bus.setWord(vector::swi, swiHandler);
    bus.setWord(vector::illegalOpcode, illegalHandler);
    for (std::uint16_t handler : {sciHandler, irqHandler, xirqHandler, swiHandler, illegalHandler})
      bus.memory[handler] = rti;
    // Reset loads PC from its vector, so the vectors have to be in memory by now. SP is set
    // afterwards; a nine-byte frame pushed from 0x01FF leaves it at 0x01F6.
    cpu.reset();
    regs().sp = 0x01FF;
  }

  Registers& regs() { return cpu.registers(); }
  void program(std::vector<std::uint8_t> code) { bus.load(0x8000, code); }
  // Return address of the frame on top of the stack.
  std::uint16_t stackedPc() const {
    // SP points at the next free byte, so the frame starts at SP+1: CCR, B, A, X, Y, then PC at
    // SP+8. With SP at 0x01F6 the word is read from 0x01FE.
    return bus.word(static_cast<std::uint16_t>(cpu.registers().sp + 8));
  }
  std::uint8_t stackedCcr() const {
    return bus.memory[static_cast<std::uint16_t>(cpu.registers().sp + 1)];
  }

  // The bus and the interrupt source stay declared before the CPU, because members are constructed
  // in declaration order and the CPU is built from both.
  MemoryBus bus;
  FakeInterrupts interrupts;
  Cpu cpu{bus, &interrupts};
};

TEST_F(ControlTest, ResetSetsMasksAndLoadsTheResetVector) {
  // SetUp has already reset the CPU, so both registers are spoiled first; otherwise a second reset
  // that did nothing would pass.
  regs().ccr = 0x00;
  regs().pc = 0x1234;
  cpu.reset();
  EXPECT_EQ(regs().pc, 0x8000);
  EXPECT_EQ(regs().ccr & (ccr::s | ccr::x | ccr::i), ccr::s | ccr::x | ccr::i);
  EXPECT_EQ(cpu.runState(), RunState::running);
}

TEST_F(ControlTest, InterruptFramePushedPclFirstAndCcrLast) {
  program({nop});
  // Every pushed byte except CCR's differs from its neighbours, so a swapped pair shows up in the
  // write list. CCR 0x00 leaves the interrupt unmasked.
  regs() = Registers{
      .a = 0x11, .b = 0x22, .ccr = 0x00, .x = 0x3344, .y = 0x5566, .sp = 0x01FF, .pc = 0x8000};
  interrupts.pending = {sciVector};
  bus.logging = true;

  EXPECT_EQ(cpu.step(), Cpu::interruptEntryCycles);

  // Low bytes go first, to the higher address, so each 16-bit value reads back as a big-endian
  // word: PC 0x8000 puts 0x00 at 0x01FF and 0x80 at 0x01FE.
  const std::vector<Access> expectedWrites = {
      {true, 0x01FF, 0x00}, {true, 0x01FE, 0x80}, {true, 0x01FD, 0x66},
      {true, 0x01FC, 0x55}, {true, 0x01FB, 0x44}, {true, 0x01FA, 0x33},
      {true, 0x01F9, 0x11}, {true, 0x01F8, 0x22}, {true, 0x01F7, 0x00}};
  std::vector<Access> writes;
  // Reads such as the vector fetch are dropped, so this fixes the order of the pushes only.
  for (const Access& access : bus.log)
    if (access.write) writes.push_back(access);
  EXPECT_EQ(writes, expectedWrites);
  EXPECT_EQ(regs().sp, 0x01F6);
  EXPECT_EQ(regs().pc, sciHandler);
  EXPECT_EQ(regs().ccr, ccr::i);  // X stays clear for a maskable source
}

TEST_F(ControlTest, RtiRestoresTheInterruptedContext) {
  program({nop});
  // CCR 0x0F sets the four condition flags but neither mask: the interrupt is accepted, and RTI
  // has nonzero flags to bring back.
  const Registers before{
      .a = 0x11, .b = 0x22, .ccr = 0x0F, .x = 0x3344, .y = 0x5566, .sp = 0x01FF, .pc = 0x8000};
  regs() = before;
  interrupts.pending = {sciVector};
  cpu.step();
  interrupts.pending.clear();
  // Wiped so that the expected values can only come from the stacked frame.
  regs().a = regs().b = 0;
  regs().x = regs().y = 0;

  EXPECT_EQ(cpu.step(), 12);  // the RTI at the handler
  EXPECT_EQ(regs().a, before.a);
  EXPECT_EQ(regs().b, before.b);
  EXPECT_EQ(regs().ccr, before.ccr);
  EXPECT_EQ(regs().x, before.x);
  EXPECT_EQ(regs().y, before.y);
  EXPECT_EQ(regs().sp, before.sp);
  EXPECT_EQ(regs().pc, before.pc);
}

TEST_F(ControlTest, XirqSetsXAndIAndRtiClearsXAgain) {
  program({nop});
  regs().ccr = 0x00;
  regs().pc = 0x8000;
  interrupts.pending = {vector::xirq};
  cpu.step();
  EXPECT_EQ(regs().pc, xirqHandler);
  EXPECT_EQ(regs().ccr & (ccr::x | ccr::i), ccr::x | ccr::i);
  // The CCR is stacked before entry sets the masks, which is why RTI can bring X back to clear.
  EXPECT_EQ(stackedCcr() & ccr::x, 0);
  interrupts.pending.clear();
  cpu.step();
  EXPECT_EQ(regs().ccr, 0x00);
  EXPECT_EQ(regs().pc, 0x8000);
}

TEST_F(ControlTest, XirqWaitsWhileXIsSet) {
  program({nop, nop});
  regs().ccr = ccr::x;
  regs().pc = 0x8000;
  interrupts.pending = {vector::xirq};
  EXPECT_EQ(cpu.step(), 2);
  EXPECT_EQ(regs().pc, 0x8001);
}

TEST_F(ControlTest, RtiCannotSetXOnceClear) {
  regs().ccr = 0x00;
  // A frame built by hand: with SP at 0x01F6, RTI pulls CCR from 0x01F7 and PC from 0x01FE.
  regs().sp = 0x01F6;
  bus.memory[0x01F7] = 0xFF;  // stacked CCR with X set
  bus.setWord(0x01FE, 0x8000);
  bus.memory[0x7000] = rti;
  regs().pc = 0x7000;
  cpu.step();
  // 0xFF without the X bit 0x40: every other stacked bit is restored, but X stays clear.
  EXPECT_EQ(regs().ccr, 0xBF);
}

TEST_F(ControlTest, PendingInterruptIsTakenBeforeTheNextOpcode) {
  program({swi});
  regs().ccr = 0x00;
  regs().pc = 0x8000;
  interrupts.pending = {sciVector};
  EXPECT_EQ(cpu.step(), Cpu::interruptEntryCycles);
  // Had the SWI run first, the stacked address would be 0x8001 and PC would be at the SWI handler.
  EXPECT_EQ(stackedPc(), 0x8000);  // SWI not executed
  EXPECT_EQ(regs().pc, sciHandler);
}

TEST_F(ControlTest, CliLetsOneMoreInstructionRunBeforeAPendingInterrupt) {
  program({cli, nop, nop});
  regs().ccr = ccr::x | ccr::i;
  regs().pc = 0x8000;
  interrupts.pending = {sciVector};
  // The mask is already clear after CLI, yet the next step still runs the NOP at 0x8001; the
  // interrupt is taken only on the third step.
  EXPECT_EQ(cpu.step(), 2);
  EXPECT_EQ(regs().ccr & ccr::i, 0);
  EXPECT_EQ(cpu.step(), 2);
  EXPECT_EQ(regs().pc, 0x8002);
  EXPECT_EQ(cpu.step(), Cpu::interruptEntryCycles);
  EXPECT_EQ(stackedPc(), 0x8002);
  EXPECT_EQ(regs().pc, sciHandler);
}

TEST_F(ControlTest, CliThenSeiTakesNoInterrupt) {
  program({cli, sei, nop});
  regs().ccr = ccr::x | ccr::i;
  regs().pc = 0x8000;
  interrupts.pending = {sciVector};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cpu.step(), 2);
  EXPECT_EQ(regs().pc, 0x8003);
  EXPECT_EQ(regs().sp, 0x01FF);
}

TEST_F(ControlTest, TapClearingIDelaysLikeCli) {
  program({tap, nop, nop});
  regs().ccr = ccr::x | ccr::i;
  regs().a = ccr::x;
  regs().pc = 0x8000;
  interrupts.pending = {sciVector};
  cpu.step();
  cpu.step();
  EXPECT_EQ(regs().pc, 0x8002);
  EXPECT_EQ(cpu.step(), Cpu::interruptEntryCycles);
  EXPECT_EQ(stackedPc(), 0x8002);
}

TEST_F(ControlTest, TapClearingXDelaysXirq) {
  program({tap, nop, nop});
  regs().ccr = ccr::x | ccr::i;
  // Here the copy clears X and keeps I; an XIRQ depends on X only and gets the same
  // one-instruction delay.
  regs().a = ccr::i;
  regs().pc = 0x8000;
  interrupts.pending = {vector::xirq};
  cpu.step();
  EXPECT_EQ(regs().ccr & ccr::x, 0);
  cpu.step();
  EXPECT_EQ(regs().pc, 0x8002);
  cpu.step();
  EXPECT_EQ(regs().pc, xirqHandler);
  EXPECT_EQ(stackedPc(), 0x8002);
}

// The bytes of one undefined opcode, with any prefix, and the cycles the trapping step must
// report.
struct IllegalCase {
  std::vector<std::uint8_t> bytes;
  int cycles;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class IllegalOpcodeTest : public ControlTest, public ::testing::WithParamInterface<IllegalCase> {};

TEST_P(IllegalOpcodeTest, TrapStacksTheAddressOfTheFirstByte) {
  const IllegalCase& c = GetParam();
  bus.load(0x8010, c.bytes);
  regs() = Registers{
      .a = 0x12, .b = 0x34, .ccr = 0xD0, .x = 0x5678, .y = 0x9ABC, .sp = 0x01FF, .pc = 0x8010};

  EXPECT_EQ(cpu.step(), c.cycles);
  EXPECT_TRUE(cpu.illegalOpcodeTrapped());
  EXPECT_EQ(cpu.lastIllegalOpcodeAddress(), 0x8010);
  // The stacked PC is the opcode's own address, even for prefixed opcodes where two bytes were
  // read; SWI stacks the following address instead.
  EXPECT_EQ(stackedPc(), 0x8010);
  EXPECT_EQ(regs().sp, 0x01F6);
  EXPECT_EQ(regs().pc, illegalHandler);
  EXPECT_EQ(stackedCcr(), 0xD0);
  EXPECT_EQ(bus.word(0x01FC), 0x9ABC);
  EXPECT_EQ(bus.word(0x01FA), 0x5678);
}

// A prefix byte costs one cycle more, 15 instead of 14. The last case follows one prefix with
// another, and the pair traps as a single opcode.
INSTANTIATE_TEST_SUITE_P(
    Opcodes, IllegalOpcodeTest,
    ::testing::Values(IllegalCase{{0x41}, 14}, IllegalCase{{0x87}, 14}, IllegalCase{{0xC7}, 14},
                      IllegalCase{{0x00}, 14},  // TEST, normal mode
                      IllegalCase{{0x18, 0x00}, 15}, IllegalCase{{0x18, 0x86}, 15},
                      IllegalCase{{0x1A, 0x08}, 15}, IllegalCase{{0x1A, 0xCE}, 15},
                      IllegalCase{{0xCD, 0x8C}, 15}, IllegalCase{{0xCD, 0x18}, 15}),
    // Named by the opcode bytes: "op18_86".
    [](const ::testing::TestParamInfo<IllegalCase>& p) {
      std::string name = "op";
      for (std::size_t i = 0; i < p.param.bytes.size(); ++i) {
        static const char* hex = "0123456789ABCDEF";
        // The separator is an underscore because test names should contain only letters, digits
        // and underscores; they must also be unique within the suite.
        if (i > 0) name += '_';
        name += hex[p.param.bytes[i] >> 4];
        name += hex[p.param.bytes[i] & 15];
      }
      return name;
    });

TEST_F(ControlTest, TestRunsOnlyInSpecialModesAndHoldsUntilReset) {
  program({0x00, nop});
  // The same 0x00 byte traps as illegal in normal mode, so the mode has to be set before the step.
  cpu.setSpecialMode(true);
  regs().pc = 0x8000;
  bus.logging = true;
  EXPECT_EQ(cpu.step(), 1);
  EXPECT_FALSE(cpu.illegalOpcodeTrapped());
  EXPECT_TRUE(cpu.inTestInstruction());
  // Each further step costs one cycle and leaves PC on the opcode.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cpu.step(), 1);
  EXPECT_EQ(regs().pc, 0x8000);
  EXPECT_EQ(regs().sp, 0x01FF);
  // Reads are allowed while holding, writes are not.
  for (const Access& access : bus.log) EXPECT_FALSE(access.write);
  cpu.reset();
  EXPECT_FALSE(cpu.inTestInstruction());
  EXPECT_EQ(regs().pc, 0x8000);
}

TEST_F(ControlTest, SwiStacksTheNextAddressEvenWithIMaskSet) {
  program({swi});
  // Both masks are set to show that SWI ignores them.
  regs().ccr = ccr::x | ccr::i;
  regs().pc = 0x8000;
  EXPECT_EQ(cpu.step(), 14);
  EXPECT_EQ(stackedPc(), 0x8001);
  EXPECT_EQ(regs().pc, swiHandler);
  EXPECT_EQ(regs().sp, 0x01F6);
}

TEST_F(ControlTest, WaiStacksFirstThenIdlesUntilAnInterrupt) {
  program({wai, nop});
  regs().ccr = 0x00;
  regs().pc = 0x8000;
  // The whole frame is pushed by WAI itself, with the address after it as the return address.
  EXPECT_EQ(cpu.step(), 12);
  EXPECT_EQ(cpu.runState(), RunState::waiting);
  EXPECT_EQ(regs().sp, 0x01F6);
  EXPECT_EQ(stackedPc(), 0x8001);

  bus.logging = true;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cpu.step(), 1);
  // A waiting CPU makes no bus access at all, not even a read.
  EXPECT_TRUE(bus.log.empty());

  interrupts.pending = {sciVector};
  // The frame is already on the stack, so waking has its own cycle count instead of the full
  // interrupt entry.
  EXPECT_EQ(cpu.step(), Cpu::waitWakeCycles);
  EXPECT_EQ(cpu.runState(), RunState::running);
  EXPECT_EQ(regs().pc, sciHandler);
  EXPECT_EQ(regs().sp, 0x01F6);  // not stacked a second time
  EXPECT_NE(regs().ccr & ccr::i, 0);

  interrupts.pending.clear();
  cpu.step();  // RTI
  EXPECT_EQ(regs().pc, 0x8001);
  EXPECT_EQ(regs().sp, 0x01FF);
}

TEST_F(ControlTest, WaiIsNotEndedByMaskedInterrupts) {
  program({wai});
  regs().ccr = ccr::x | ccr::i;
  regs().pc = 0x8000;
  cpu.step();
  // Both sources are pending and both are masked, so the CPU keeps idling one cycle per step.
  interrupts.pending = {sciVector, vector::xirq};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cpu.step(), 1);
  EXPECT_EQ(cpu.runState(), RunState::waiting);
  regs().ccr = ccr::i;  // as if X had been cleared before the WAI
  EXPECT_EQ(cpu.step(), Cpu::waitWakeCycles);
  EXPECT_EQ(regs().pc, xirqHandler);
}

TEST_F(ControlTest, StopHaltsWhenSIsClear) {
  program({stop, nop});
  // S is left out, which is what lets STOP take effect.
  regs().ccr = ccr::x | ccr::i;
  regs().pc = 0x8000;
  EXPECT_EQ(cpu.step(), 2);
  EXPECT_EQ(cpu.runState(), RunState::stopped);
  interrupts.pending = {sciVector};  // masked by I
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cpu.step(), 1);
  EXPECT_EQ(cpu.runState(), RunState::stopped);
  EXPECT_EQ(regs().pc, 0x8001);
}

TEST_F(ControlTest, StopIsANopWhenSIsSet) {
  program({stop, nop});
  regs().ccr = ccr::s | ccr::x | ccr::i;
  regs().pc = 0x8000;
  EXPECT_EQ(cpu.step(), 2);
  EXPECT_EQ(cpu.runState(), RunState::running);
  EXPECT_EQ(regs().pc, 0x8001);
}

TEST_F(ControlTest, StopEndsWithAnUnmaskedInterrupt) {
  program({stop, nop});
  regs().ccr = 0x00;
  regs().pc = 0x8000;
  cpu.step();
  EXPECT_EQ(cpu.step(), 1);
  interrupts.pending = {irqVector};
  // Unlike WAI, STOP has pushed nothing beforehand, so waking takes the full interrupt entry and
  // stacks the address after STOP.
  EXPECT_EQ(cpu.step(), Cpu::interruptEntryCycles);
  EXPECT_EQ(cpu.runState(), RunState::running);
  EXPECT_EQ(regs().pc, irqHandler);
  EXPECT_EQ(stackedPc(), 0x8001);
}

TEST_F(ControlTest, XirqWithXSetContinuesAfterStopWithoutService) {
  program({stop, nop});
  regs().ccr = ccr::x | ccr::i;
  regs().pc = 0x8000;
  cpu.step();
  interrupts.pending = {vector::xirq};
  cpu.step();
  EXPECT_EQ(cpu.runState(), RunState::running);
  // SP has not moved: the masked XIRQ only restarts the clock, and execution goes on after STOP.
  EXPECT_EQ(regs().sp, 0x01FF);
  EXPECT_EQ(cpu.step(), 2);  // the NOP after STOP
  EXPECT_EQ(regs().pc, 0x8002);
}

// The usual EEPROM programming delay: LDX #n, then DEX/BNE n times, is
// 3 + 6n E cycles; n = 3333 gives 10 ms at E = 2 MHz.
TEST_F(ControlTest, DelayLoopTakesThreePlusSixCyclesPerPass) {
  // LDX #0x0D05 (3333), DEX, then BNE with offset 0xFD (-3), which branches from 0x8006 back to
  // the DEX at 0x8003.
  program({0xCE, 0x0D, 0x05, 0x09, 0x26, 0xFD, nop});
  regs().pc = 0x8000;
  const std::uint64_t before = cpu.totalCycles();
  int steps = 0;
  // The loop needs 1 + 2 * 3333 = 6667 steps; the bound ends the test if the branch never falls
  // through. It stops on reaching the NOP, whose cycles are not counted.
  while (regs().pc != 0x8006 && steps < 10000) {
    cpu.step();
    ++steps;
  }
  EXPECT_EQ(regs().pc, 0x8006);
  EXPECT_EQ(regs().x, 0);
  // 3 + 6 * 3333 = 20001 cycles, taken as a difference so that cycles counted earlier do not
  // matter.
  EXPECT_EQ(cpu.totalCycles() - before, 3u + 6u * 3333u);
}

// A chip in bootstrap mode serves vectors from BFC0-BFFF.
class BootVectorBus : public MemoryBus {
 public:
  std::uint16_t readVector(std::uint16_t address) override {
    // The address is recorded as the CPU asked for it; only the lookup moves down by 0x4000, so
    // 0xFFD6 is served from 0xBFD6.
    vectorReads.push_back(address);
    return word(static_cast<std::uint16_t>(address - 0x4000));
  }
  std::vector<std::uint16_t> vectorReads;
};

TEST(VectorTest, ResetInterruptsAndTrapsFetchVectorsThroughTheBus) {
  BootVectorBus bus;
  FakeInterrupts interrupts;
  // The vectors form a chain: reset leads to the SWI at 0xBF40, SWI to the illegal byte at 0x0200,
  // the trap to 0x0300 and the SCI to 0x0100.
  bus.setWord(0xBFFE, 0xBF40);
  bus.setWord(0xBFD6, 0x0100);
  bus.setWord(0xBFF6, 0x0200);
  bus.setWord(0xBFF8, 0x0300);
  bus.memory[0xBF40] = swi;
  bus.memory[0x0200] = 0x41;  // illegal
  Cpu cpu(bus, &interrupts);
  cpu.reset();
  cpu.registers().sp = 0x00FF;
  EXPECT_EQ(cpu.registers().pc, 0xBF40);
  cpu.step();
  EXPECT_EQ(cpu.registers().pc, 0x0200);
  cpu.step();
  EXPECT_EQ(cpu.registers().pc, 0x0300);
  cpu.registers().ccr = 0;
  interrupts.pending = {sciVector};
  cpu.step();
  EXPECT_EQ(cpu.registers().pc, 0x0100);
  // One entry per event, in order. The single 0xFFFE also requires that constructing the CPU
  // fetches no vector; only reset() does.
  EXPECT_EQ(bus.vectorReads, (std::vector<std::uint16_t>{0xFFFE, 0xFFF6, 0xFFF8, 0xFFD6}));
}

// Registers with read side effects (the SCI status/data pair, for instance)
// must see exactly the accesses the hardware makes.
struct AccessCase {
  // Used as the test name suffix, so it needs to be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<std::uint8_t> code;
  std::vector<Access> dataAccesses;  // to 0x1000/0x1001, in order
};

class BusAccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(BusAccessTest, DataAccessesInOrder) {
  const AccessCase& c = GetParam();
  MemoryBus bus;
  bus.load(0x8000, c.code);
  bus.memory[0x1000] = 0x12;
  bus.memory[0x1001] = 0x34;
  Cpu cpu(bus);
  // PC is set directly, so no reset or vector is needed. X holds 0x1000, so indexed instructions
  // with offset 0 reach the same byte as those with an extended address.
  cpu.registers() =
      Registers{.a = 0xAB, .b = 0xCD, .ccr = 0, .x = 0x1000, .sp = 0x01FF, .pc = 0x8000};
  bus.logging = true;
  cpu.step();
  std::vector<Access> data;
  // Opcode and operand fetches from 0x8000 onwards are dropped; only the two data bytes count.
  for (const Access& access : bus.log)
    if (access.address == 0x1000 || access.address == 0x1001) data.push_back(access);
  EXPECT_EQ(data, c.dataAccesses);
}

// Expected values follow from memory 0x12, 0x34 and A:B = 0xABCD: INC writes 0x13, and BCLR with
// mask 0x02 writes 0x12 & ~0x02 = 0x10. The 16-bit cases must touch the high byte at 0x1000 first,
// and a store must not read its target.
INSTANTIATE_TEST_SUITE_P(
    Instructions, BusAccessTest,
    ::testing::Values(
        AccessCase{"inc_reads_once_writes_once",
                   {0x7C, 0x10, 0x00},
                   {{false, 0x1000, 0x12}, {true, 0x1000, 0x13}}},
        AccessCase{"tst_only_reads", {0x6D, 0x00}, {{false, 0x1000, 0x12}}},
        AccessCase{"ldaa_reads_once", {0xB6, 0x10, 0x00}, {{false, 0x1000, 0x12}}},
        AccessCase{"staa_only_writes", {0xA7, 0x00}, {{true, 0x1000, 0xAB}}},
        AccessCase{"ldd_high_then_low",
                   {0xFC, 0x10, 0x00},
                   {{false, 0x1000, 0x12}, {false, 0x1001, 0x34}}},
        AccessCase{"std_high_then_low", {0xED, 0x00}, {{true, 0x1000, 0xAB}, {true, 0x1001, 0xCD}}},
        AccessCase{"brset_reads_once", {0x1E, 0x00, 0x02, 0x00}, {{false, 0x1000, 0x12}}},
        AccessCase{"bclr_reads_once_writes_once",
                   {0x1D, 0x00, 0x02},
                   {{false, 0x1000, 0x12}, {true, 0x1000, 0x10}}}),
    [](const ::testing::TestParamInfo<AccessCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace hc11::cpu::test
