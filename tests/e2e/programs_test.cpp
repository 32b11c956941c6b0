// The real kavlen and tormid in a terminal of their own against hc11sim's
// protocol model, with the faults only the model can make and the ends a
// person chooses. The installations themselves run against both targets in
// installs_test.cpp.

#include <gtest/gtest.h>

#include "support/e2e_rig.h"

namespace hc11::e2e {
namespace {

TEST(Programs, MissingEnvoyIsReported) {
  Rig b(RigSetup{.withEnvoy = false});
  auto& s = b.start();
  ASSERT_TRUE(b.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(b.shows("Cannot find binary source file kavlen.BIN"));
  ASSERT_TRUE(b.shows(exitPrompt));
  s.sendKeys("x\x1b");
  EXPECT_EQ(b.finish(), 1);
}

TEST(Programs, MissingCom2IsReported) {
  Rig b;
  auto& s = b.start({"2"}, {{"HC11_COM2", b.sim.file("no-such-port")}});
  ASSERT_TRUE(b.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(
      b.shows("DOS cannot locate a port called COM2:, perhaps because of a software or bus"));
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 1);
}

TEST(Programs, EscAtTheResetPromptLeaves) {
  // A board whose reset comes only after a minute.
  Rig b({"--reset-delay", "60000", "--idle-reset", "0"});
  auto& s = b.start();
  ASSERT_TRUE(b.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(b.shows("Press RESET button on HC11-based equipment, or [ESC] to return to editor."));
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 3);
}

TEST(Programs, StrayByteKeepsTheExchangeOneEchoBehind) {
  // A stray 55 before the echo of data byte 2 (echo 262), which comes late
  // enough to be read on its own: the stray is taken as the echo.
  Rig b(RigSetup{.simArgs = {"--stray", "262=55", "--late-echo", "262=200"},
                 .data = test::patternBytes(16, 7, 1)});
  auto& s = b.start();
  ASSERT_TRUE(b.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(b.shows(retryPrompt));
  // 01 08, the stray 55 taken as the echo of 0F, then the late 0F as the
  // next byte's echo. (How long the exchange stays behind depends on which
  // echoes are read together; the in-process tests pin that down.)
  EXPECT_TRUE(s.screen().contains(" F800:  01 08 55 0F")) << s.dump();
  const Cell* stray = findCell(s, " F800:", 15);
  ASSERT_NE(stray, nullptr);
  EXPECT_EQ(stray->bg, 1) << "the stray byte is a differing echo";
  s.sendKeys("n");
  EXPECT_EQ(b.finish(), 2);
  EXPECT_NE(b.sim.log().find("data pass 1: 16 bytes"), std::string::npos) << b.sim.log();
}

}  // namespace
}  // namespace hc11::e2e
