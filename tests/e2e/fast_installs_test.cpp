// --fast on the emulated chip running our envoy: the data pass at 9600
// baud one byte ahead, every echo what the envoy read back from the
// emulated EEPROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support/e2e_rig.h"

namespace hc11::e2e {
namespace {

const std::string fastLine = "   Fast data pass: 9600 baud.";

struct FastCase {
  const char* name;
  bool tormid;
  const char* key;
  int size;
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

class FastInstalls : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastInstalls, TheEepromEqualsTheFile) {
  const FastCase& c = GetParam();
  Rig rig(RigSetup{.tormid = c.tormid, .target = Target::chip, .data = quietProgram(c.size)});
  auto& s = rig.start({"--fast"});
  ASSERT_TRUE(rig.shows(modePrompt));
  s.sendKeys(c.key);
  ASSERT_TRUE(rig.shows(exitPrompt, 60));
  EXPECT_TRUE(s.screen().contains(fastLine)) << s.dump();
  EXPECT_TRUE(
      s.screen().contains("Downloading complete. " + std::to_string(c.size) + " bytes installed."))
      << s.dump();
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 0);
  ASSERT_TRUE(rig.sim.waitForLog("host closed the port", 30, 1)) << rig.sim.log();
  ASSERT_TRUE(rig.sim.waitForLog("program started", 30, 1)) << rig.sim.log();
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow());
  EXPECT_TRUE(rig.logHas("data pass 1 complete: " + std::to_string(c.size) + " bytes"))
      << rig.sim.log();
  EXPECT_FALSE(rig.logHas("did not take")) << rig.sim.log();
  // The envoy answered the sync byte at 9600, and every answer after it
  // belongs to the data pass.
  EXPECT_TRUE(rig.logHas("sync answer 0x5A at 9615 baud")) << rig.sim.log();
  EXPECT_FALSE(rig.logHas("outside a data pass")) << rig.sim.log();
}

INSTANTIATE_TEST_SUITE_P(OnChip, FastInstalls,
                         ::testing::Values(FastCase{"KavlenSoftWholeWindow", false, "s", 2048},
                                           // Short of FFD6: our envoy adds the default vector list.
                                           FastCase{"KavlenHardShortProgram", false, "P", 200},
                                           FastCase{"TormidSoftWholeWindow", true, "s", 512}),
                         [](const auto& p) { return std::string(p.param.name); });

// Runs the program with --fast to its end with `key` at the mode prompt.
void installFast(Rig& rig, const std::string& key) {
  auto& s = rig.start({"--fast"});
  ASSERT_TRUE(rig.shows(modePrompt));
  s.sendKeys(key);
  ASSERT_TRUE(rig.shows(exitPrompt, 60));
  EXPECT_TRUE(s.screen().contains(fastLine)) << s.dump();
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 0);
}

// A cell the chip does not take, in the pass at 9600 one byte ahead: it is
// highlighted in its own place, and the retry installs cleanly.
TEST(FastInstall, CellThatFailsIsHighlightedAndTheRetryInstalls) {
  Rig rig(RigSetup{.target = Target::chip, .simArgs = {"--stuck", "F813=F0:1"}});
  auto& s = rig.start({"--fast"});
  ASSERT_TRUE(rig.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(rig.shows(retryPrompt, 60));
  EXPECT_TRUE(s.screen().contains(" F810:  71 78 7F 8F 8D")) << s.dump();
  const Cell* lit = findCell(s, " F810:", 18);
  ASSERT_NE(lit, nullptr) << s.dump();
  EXPECT_EQ(lit->bg, 1) << s.dump();
  for (int col : {15, 21}) {
    const Cell* plain = findCell(s, " F810:", col);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->bg, 0) << "only the failed cell is highlighted (column " << col << ")";
  }
  s.sendKeys("\x1b");
  ASSERT_TRUE(s.waitFor([](const ScreenModel& m) { return rowsContaining(m, modePrompt) == 2; }))
      << s.dump();
  s.sendKeys("s");
  ASSERT_TRUE(rig.shows(exitPrompt, 60));
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 0);
  ASSERT_TRUE(rig.secondPassProgramStarted());
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow());
  EXPECT_EQ(countOccurrences(rig.sim.log(), "did not take"), 1) << rig.sim.log();
}

// A cell soft-programmed before must come out hard-programmed: every cell
// whose byte has a 0 bit gets its full 10 ms pulse though it reads right
// already, and none needs an erase.
TEST(FastInstall, HardOverTheSameFileSoftInstalledGivesEveryCellItsFullPulse) {
  Rig rig(RigSetup{.target = Target::chip, .data = quietProgram(300)});
  const auto zeroBits = static_cast<unsigned>(
      std::count_if(rig.data.begin(), rig.data.end(), [](char b) { return b != '\xFF'; }));
  installFast(rig, "s");
  ASSERT_TRUE(rig.sim.waitForLog("program started", 30, 1)) << rig.sim.log();
  EXPECT_TRUE(rig.logHas("data pass 1 pulses: " + std::to_string(zeroBits) + " program (2.0"))
      << rig.sim.log();
  installFast(rig, "P");
  ASSERT_TRUE(rig.sim.waitForLog("program started", 30, 2)) << rig.sim.log();
  const std::string log = rig.sim.log();
  const auto line = log.find("data pass 2 pulses: ");
  ASSERT_NE(line, std::string::npos) << log;
  const std::string summary = log.substr(line, log.find('\n', line) - line);
  unsigned programs = 0, erases = 0;
  double shortest = 0, longest = 0;
  ASSERT_EQ(std::sscanf(summary.c_str(), "data pass 2 pulses: %u program (%lf to %lf ms), %u erase",
                        &programs, &shortest, &longest, &erases),
            4)
      << summary;
  EXPECT_EQ(programs, zeroBits) << summary;
  EXPECT_GE(shortest, 10.0) << summary;
  EXPECT_LT(longest, 10.1) << summary;
  EXPECT_EQ(erases, 0u) << summary;
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow());
  EXPECT_TRUE(rig.logHas("mode 138 (hard, 10 ms a cell, the 9600-baud pass asked for)")) << log;
}

}  // namespace
}  // namespace hc11::e2e
