// kavlen against a target that fails at every phase: the adapter pulled out
// (the line hangs up) and garbage on the line. Each run reports, ends with
// its status, leaves the terminal as it was and never spins.
#include <gtest/gtest.h>

#include "support/e2e_rig.h"

namespace hc11::e2e::robust {
namespace {

struct Hangup {
  const char* name;
  std::vector<std::string> simArgs;
};

void PrintTo(const Hangup& h, std::ostream* os) { *os << h.name; }

class RobustHangup : public ::testing::TestWithParam<Hangup> {};

// The end of a run whose port went away: the device error, the line that
// names the port and the remedy (broken between words where it is long),
// and the exit prompt. A port that has gone is no receive fault, so the
// cycle is not restarted: one banner, no second "Loading ..." line.
void expectPortGoneEnd(Rig& b) {
  const auto lines = b.session->allLines();
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  const std::string advice = "COM1 (" + b.sim.linkPath() +
                             ") has gone: plug it in again, reset the board and start the "
                             "program again.";
  std::string tail;
  for (const auto& line : b.lastLines(6)) tail += (tail.empty() ? "" : " ") + line;
  EXPECT_NE(tail.find(deviceError + " " + advice + "  " + exitPrompt), std::string::npos)
      << b.session->dump();
  std::size_t banners = 0, loading = 0;
  for (const auto& line : lines) {
    if (line.find("BOOTLOAD START") != std::string::npos) ++banners;
    if (line.find("Loading the programming system into the HC11...") != std::string::npos)
      ++loading;
  }
  EXPECT_LE(banners, 1u) << text;
  EXPECT_LE(loading, 1u) << text;
}

// Bytes are counted from the reset: the FF is byte 1, the boot bytes 2-257,
// count and mode 258-260, the data from 261.
INSTANTIATE_TEST_SUITE_P(Phases, RobustHangup,
                         ::testing::Values(Hangup{"AfterTheFF", {"--hangup-after", "1"}},
                                           Hangup{"InTheEnvoy", {"--hangup-after", "100"}},
                                           Hangup{"InTheCommands", {"--hangup-after", "259"}},
                                           Hangup{"InTheData", {"--hangup-after", "270"}}),
                         [](const ::testing::TestParamInfo<Hangup>& p) {
                           return std::string(p.param.name);
                         });

TEST_P(RobustHangup, IsReportedAsADeviceErrorAndEndsWithStatus1) {
  Rig b(GetParam().simArgs);
  auto& s = b.start();
  ASSERT_TRUE(b.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(b.shows(exitPrompt));
  expectPortGoneEnd(b);
  EXPECT_TRUE(b.sim.waitForLog("fault: hang-up after")) << b.sim.log();
  b.expectLittleCpu();
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 1);
}

TEST(RobustHangupInTheResetWait, IsReportedAsADeviceErrorAndEndsWithStatus1) {
  // A board that never resets; the adapter goes away while the program
  // waits for it (the sim ending closes its side of the line).
  Rig b({"--silent-after", "0", "--idle-reset", "0"});
  auto& s = b.start();
  ASSERT_TRUE(b.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(b.shows(resetPrompt));
  ASSERT_TRUE(b.sim.waitForLog("host opened the port"));
  ASSERT_TRUE(b.sim.stop());
  ASSERT_TRUE(b.shows(exitPrompt));
  expectPortGoneEnd(b);
  b.expectLittleCpu();
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 1);
}

struct Garbage {
  const char* name;
  std::vector<std::string> simArgs;
  std::string report;  // what the program says about it
  std::string answer;  // the key for the prompt that follows, if any
  int status;
};

void PrintTo(const Garbage& g, std::ostream* os) { *os << g.name; }

class RobustGarbage : public ::testing::TestWithParam<Garbage> {};

const std::string loadError = "There was an error loading the programming system into the HC11.";
const std::string commandError =
    "There was an error sending commands to the programming system in the HC11.";
const std::string installError = "There was an error installing user software in the HC11 EEPROM.";

// Faults in the envoy or the commands act in the first session only: the
// program goes back to the reset prompt, the sim resets when the line has
// been idle, and the second session installs.
INSTANTIATE_TEST_SUITE_P(
    Phases, RobustGarbage,
    ::testing::Values(Garbage{"FfEchoed", {"--echo-ff=1"}, loadError, "", 0},
                      Garbage{"StrayInTheEnvoy", {"--stray", "100=E7:1"}, loadError, "", 0},
                      Garbage{"DoubleEchoInTheEnvoy", {"--double-echo", "200:1"}, loadError, "", 0},
                      Garbage{"StrayInTheCommands", {"--stray", "258=E7:1"}, commandError, "", 0},
                      Garbage{"StrayInTheData", {"--stray", "265=E7"}, installError, "n", 2},
                      Garbage{
                          "DoubleEchoInTheData", {"--double-echo", "262"}, installError, "n", 2}),
    [](const ::testing::TestParamInfo<Garbage>& p) { return std::string(p.param.name); });

TEST_P(RobustGarbage, IsReportedAndTheRunEndsWithItsStatus) {
  const Garbage& g = GetParam();
  Rig b(g.simArgs);
  auto& s = b.start();
  ASSERT_TRUE(b.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(b.shows(g.report));
  if (g.status == 0) {
    ASSERT_TRUE(b.shows("Downloading complete. 40 bytes installed."));
    ASSERT_TRUE(b.shows(exitPrompt));
    EXPECT_EQ(b.lastLines(4),
              (std::vector<std::string>{"Downloading complete. 40 bytes installed.",
                                        "Program should be running in HC11.", "", exitPrompt}));
    EXPECT_EQ(b.sim.dump(), b.expectedWindow());
  } else {
    ASSERT_TRUE(b.shows(retryPrompt));
    EXPECT_EQ(b.lastLines(3), (std::vector<std::string>{installError, "", retryPrompt}));
  }
  b.expectLittleCpu();
  s.sendKeys(g.answer.empty() ? "\x1b" : g.answer);
  EXPECT_EQ(b.finish(), g.status);
  EXPECT_TRUE(b.sim.waitForLog("host closed the port")) << b.sim.log();
}

}  // namespace
}  // namespace hc11::e2e::robust
