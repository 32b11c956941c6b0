// The chip running a program from its EEPROM, as hc11sim --run drives it:
// the vectors it takes from the program's own table, the events a person
// watching the run wants to hear of, the pins of the ports, the A1's jump
// to EEPROM on a break, and WAI idling that keeps the chip's timing.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "chip/chip.h"
#include "chip/emulated_target.h"
#include "chip/registers.h"
#include "chip_access.h"

namespace hc11::chip {
namespace {

using Kind = RunEvent::Kind;

// An 811E2 in single-chip mode with `code` at F800 and the given vectors
// (address, handler) in its EEPROM; the reset vector points at F800.
EmulatedTarget singleChipE2(std::initializer_list<std::uint8_t> code,
                            std::vector<std::pair<std::uint16_t, std::uint16_t>> vectors = {},
                            std::optional<std::uint8_t> config = {}, bool watch = true) {
  EmulatedTarget board{Variant::e2, TargetOptions{Mode::singleChip, config, 1200.0, watch}};
  std::uint16_t at = 0xF800;
  for (const auto b : code) board.presetEeprom(at++, b);
  vectors.emplace_back(0xFFFE, 0xF800);
  for (const auto& [vector, handler] : vectors) {
    board.presetEeprom(vector, static_cast<std::uint8_t>(handler >> 8));
    board.presetEeprom(static_cast<std::uint16_t>(vector + 1), static_cast<std::uint8_t>(handler));
  }
  (void)board.takeEvents();  // the power-on reset, before the EEPROM held the program
  board.reset();
  return board;
}

void poke(EmulatedTarget& board, std::uint16_t at, std::initializer_list<std::uint8_t> code) {
  for (const auto b : code) board.presetEeprom(at++, b);
}

std::vector<RunEvent> eventsOf(EmulatedTarget& board, Kind kind) {
  std::vector<RunEvent> found;
  for (const auto& e : board.takeEvents())
    if (e.kind == kind) found.push_back(e);
  return found;
}

TEST(RunEventsTest, SingleChipResetTakesTheVectorFromTheEeprom) {
  auto board =
      singleChipE2({0x86, 0x5A, 0xB7, 0x10, 0x04, 0x20, 0xFE});  // LDAA #$5A; STAA PORTB; BRA *
  board.runUntil(0.001);
  const auto events = board.takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::reset);
  EXPECT_EQ(events[0].address, 0xFFFE);
  EXPECT_EQ(events[0].target, 0xF800);
  EXPECT_EQ(events[1].kind, Kind::portWrite);
  EXPECT_EQ(events[1].port, 'B');
  EXPECT_EQ(events[1].pins, 0x5A);
  EXPECT_EQ(events[1].driven, 0xFF);
  EXPECT_TRUE(board.installedProgramRunning());
}

TEST(RunEventsTest, BootstrapResetIsReportedThroughTheBootRomsTable) {
  EmulatedTarget board{Variant::e2, TargetOptions{Mode::bootstrap, {}, 1200.0, true}};
  const auto resets = eventsOf(board, Kind::reset);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].address, 0xBFFE);
  EXPECT_EQ(resets[0].target, Chip::bootRomStart);
}

// TOF every 65536 E cycles; the handler clears it and stores TCNT at 0040.
// Main: CLI, then WAI in a loop.
EmulatedTarget overflowWaiter(bool watch) {
  auto board = singleChipE2(
      {
          0x8E, 0x00, 0xFF,  // LDS #$00FF
          0x86, 0x80,        // LDAA #$80
          0xB7, 0x10, 0x24,  // STAA TMSK2: TOI
          0x0E,              // CLI
          0x3E,              // WAI
          0x20, 0xFD,        // BRA back to WAI
      },
      {{0xFFDE, 0xF900}}, std::nullopt, watch);
  poke(board, 0xF900,
       {
           0xFC, 0x10, 0x0E,  // LDD TCNT
           0xDD, 0x40,        // STD $40
           0x86, 0x80,        // LDAA #$80
           0xB7, 0x10, 0x25,  // STAA TFLG2: clear TOF
           0x3B,              // RTI
       });
  return board;
}

TEST(RunEventsTest, TheProgramsOwnVectorTableServesInterruptsInSingleChipMode) {
  auto board = overflowWaiter(true);
  board.runUntil(0.1);  // three overflows: 32.8, 65.5, 98.3 ms
  const auto vectors = eventsOf(board, Kind::vector);
  ASSERT_EQ(vectors.size(), 3u);
  for (const auto& v : vectors) {
    EXPECT_EQ(v.address, 0xFFDE);
    EXPECT_EQ(v.target, 0xF900);
  }
  EXPECT_NEAR(vectors[0].atSeconds, 65536 / eClockHz, 20 / eClockHz);
}

TEST(RunEventsTest, WaitIdlingWakesAtTheCycleSteppingDoes) {
  // Without watching, WAI idles one E cycle a step; with it, time jumps to
  // the next flag. The handler's TCNT sample shows the cycle it woke at.
  auto stepped = overflowWaiter(false);
  auto skipped = overflowWaiter(true);
  for (double t = 0.01; t < 0.2; t += 0.0173) {
    stepped.runUntil(t);
    skipped.runUntil(t);
    ASSERT_EQ(stepped.chip().ram()[0x40], skipped.chip().ram()[0x40]) << t;
    ASSERT_EQ(stepped.chip().ram()[0x41], skipped.chip().ram()[0x41]) << t;
    ASSERT_EQ(stepped.cpu().registers().pc, skipped.cpu().registers().pc) << t;
  }
  EXPECT_NE(skipped.chip().ram()[0x41], 0x00);  // the handler ran
  EXPECT_LT(skipped.cpu().totalCycles(), stepped.cpu().totalCycles() / 100);
  // The first WAI, then one after each overflow up to 183 ms (32.8 ms apart: five).
  EXPECT_EQ(eventsOf(skipped, Kind::wait).size(), 6u);
}

TEST(RunEventsTest, IllegalOpcodeIsReportedAndTrapsThroughItsVector) {
  auto board = singleChipE2({0x01, 0x41, 0x20, 0xFE}, {{0xFFF8, 0xF900}});  // NOP; illegal; BRA *
  poke(board, 0xF900, {0x20, 0xFE});
  board.runUntil(0.001);
  const auto events = board.takeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].kind, Kind::illegalOpcode);
  EXPECT_EQ(events[1].address, 0xF801);
  EXPECT_EQ(events[2].kind, Kind::vector);
  EXPECT_EQ(events[2].address, 0xFFF8);
  EXPECT_EQ(events[2].target, 0xF900);
}

TEST(RunEventsTest, RunningIntoErasedEepromIsReportedOnceAtItsFirstAddress) {
  auto board = singleChipE2({0x01, 0x01});  // two NOPs, then erased cells
  board.runUntil(0.01);
  const auto erased = eventsOf(board, Kind::erasedEeprom);
  ASSERT_EQ(erased.size(), 1u);
  EXPECT_EQ(erased[0].address, 0xF802);
}

TEST(RunEventsTest, ABlankEepromStartsAtFfffAndIsReportedThere) {
  EmulatedTarget board{Variant::e2, TargetOptions{Mode::singleChip, {}, 1200.0, true}};
  board.runUntil(0.01);
  const auto events = board.takeEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::reset);
  EXPECT_EQ(events[0].target, 0xFFFF);
  EXPECT_EQ(events[1].kind, Kind::erasedEeprom);
  EXPECT_EQ(events[1].address, 0xFFFF);
}

TEST(RunEventsTest, RunningWhereNothingIsMappedIsReportedOnce) {
  auto board = singleChipE2({0x7E, 0x20, 0x00});  // JMP $2000
  board.runUntil(0.01);
  const auto unmapped = eventsOf(board, Kind::unimplementedMemory);
  ASSERT_EQ(unmapped.size(), 1u);
  EXPECT_EQ(unmapped[0].address, 0x2000);
}

TEST(RunEventsTest, WatchdogResetTakesTheCopVector) {
  // CONFIG with NOCOP clear; the program never services the COP.
  auto board = singleChipE2({0x20, 0xFE}, {{0xFFFA, 0xF900}}, 0xFB);
  poke(board, 0xF900, {0x20, 0xFE});
  board.runUntil(0.05);  // the first time-out is 16.4 to 32.8 ms after reset
  const auto cop = eventsOf(board, Kind::copReset);
  ASSERT_EQ(cop.size(), 1u);
  EXPECT_EQ(cop[0].address, 0xFFFA);
  EXPECT_EQ(cop[0].target, 0xF900);
  EXPECT_GT(cop[0].atSeconds, 0.016);
  EXPECT_LT(cop[0].atSeconds, 0.033);
}

TEST(RunEventsTest, StopWithTheSBitClearIsReported) {
  auto board =
      singleChipE2({0x07, 0x84, 0x7F, 0x06, 0xCF, 0x20, 0xFE});  // TPA; ANDA #$7F; TAP; STOP
  board.runUntil(0.001);
  const auto stops = eventsOf(board, Kind::stop);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].address, 0xF804);
  EXPECT_EQ(board.cpu().runState(), cpu::RunState::stopped);
}

TEST(RunEventsTest, A1JumpsToTheStartOfEepromWhenTheFirstCharacterIsABreak) {
  EmulatedTarget board{Variant::a1, TargetOptions{Mode::bootstrap, {}, 1200.0, true}};
  poke(board, 0xB600, {0x86, 0xA5, 0xB7, 0x10, 0x04, 0x20, 0xFE});  // LDAA #$A5; STAA PORTB; BRA *
  board.runUntil(0.001);
  EXPECT_TRUE(board.inBootRom());
  board.hostSendsBreak(
      0.001, 0.002);  // longer than one of the boot ROM's 7812.5-baud characters (1.28 ms)
  board.runUntil(0.01);
  EXPECT_FALSE(board.inBootRom());
  EXPECT_TRUE(board.installedProgramRunning());
  const auto writes = eventsOf(board, Kind::portWrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].pins, 0xA5);
  // The jump leaves the chip in bootstrap mode: interrupts go through the
  // boot ROM's RAM pseudo-vectors.
  EXPECT_TRUE(board.chip().specialMode());
  EXPECT_EQ(board.chip().readVector(0xFFD6), 0x00C4);
}

struct PinsCase {
  const char* name;
  Variant variant;
  std::vector<std::pair<std::uint8_t, std::uint8_t>>
      setup;  // register, value, before the port write
  std::uint8_t port;
  char letter;
  std::uint8_t driven;
};

class PortPinsTest : public ::testing::TestWithParam<PinsCase> {};

TEST_P(PortPinsTest, AWriteShowsOnlyThePinsThePortDrives) {
  const auto& c = GetParam();
  Chip chip{c.variant, ChipOptions{Mode::singleChip, {}}};
  chip.watchPorts(true);
  testing::ChipAccess io{chip};
  for (const auto& [offset, value] : c.setup) io.setReg(offset, value);
  io.setReg(c.port, 0xFF);
  const auto writes = chip.takePortWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].port, c.letter);
  EXPECT_EQ(writes[0].driven, c.driven);
  EXPECT_EQ(writes[0].pins, c.driven);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortPinsTest,
    ::testing::Values(
        PinsCase{"portB", Variant::e2, {}, reg::portb, 'B', 0xFF},
        PinsCase{"portCByDdrc", Variant::e2, {{reg::ddrc, 0x0F}}, reg::portc, 'C', 0x0F},
        PinsCase{"portDByDdrd", Variant::e2, {{reg::ddrd, 0xFF}}, reg::portd, 'D', 0x3F},
        PinsCase{"portDLessTheSci",
                 Variant::e2,
                 {{reg::ddrd, 0x3F}, {reg::sccr2, 0x0C}},
                 reg::portd,
                 'D',
                 0x3C},
        PinsCase{"portAOfE2", Variant::e2, {}, reg::porta, 'A', 0x70},
        PinsCase{
            "portAOfE2WithDdra7AndDdra3", Variant::e2, {{reg::pactl, 0x88}}, reg::porta, 'A', 0xF8},
        PinsCase{"portAOfA1", Variant::a1, {}, reg::porta, 'A', 0x78},
        PinsCase{"portAOfA1WithDdra7", Variant::a1, {{reg::pactl, 0x88}}, reg::porta, 'A', 0xF8}),
    [](const ::testing::TestParamInfo<PinsCase>& param) { return std::string(param.param.name); });

TEST(RunEventsTest, NothingIsCollectedWhenNotWatched) {
  auto board = singleChipE2({0x86, 0x5A, 0xB7, 0x10, 0x04, 0x41}, {}, std::nullopt, false);
  board.runUntil(0.001);
  EXPECT_TRUE(board.takeEvents().empty());
  EXPECT_TRUE(board.chip().takePortWrites().empty());
}

}  // namespace
}  // namespace hc11::chip
