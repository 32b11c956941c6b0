/*
 * Runs short /bin/sh scripts under TerminalSession and checks what the session reports of them. A
 * script's output is played into a screen model, which the tests read as text or as single cells,
 * while sendKeys feeds the script's input. Tests that read the screen directly first wait for a
 * text or for the exit, since the script runs alongside them.
 */
#include "support/terminal_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace hc11::e2e {
namespace {

SessionSetup shell(const std::string& script) {
  SessionSetup setup;
  setup.argv = {"/bin/sh", "-c", script};
  return setup;
}

TEST(TerminalSession, ColouredOutputLandsInTheScreenModel) {
  TerminalSession t(shell("printf '\\033[1;33;44mWARN\\033[0m ok\\n'"));
  ASSERT_TRUE(t.waitForText("WARN ok")) << t.dump();
  EXPECT_EQ(t.screen().cell(0, 0).fg, 14);  // bold brown: yellow
  EXPECT_EQ(t.screen().cell(0, 0).bg, 1);
  // WARN fills columns 0 to 3 and the space column 4, so column 5 is the "o" printed after the
  // colour reset.
  EXPECT_EQ(t.screen().cell(0, 5).fg, 7);
  EXPECT_EQ(t.screen().cell(0, 5).bg, 0);
  EXPECT_EQ(t.waitForExit(), 0);
}

TEST(TerminalSession, CursorMovesArePlayedOut) {
  TerminalSession t(shell("printf '\\033[2J\\033[10;20Hmid\\033[1Gleft'"));
  ASSERT_EQ(t.waitForExit(), 0);
  // Escape sequences count from 1: row 10 is index 9, and column 20 puts "mid" at index 19. Column
  // 1 then takes "left", leaving 15 blanks between.
  EXPECT_EQ(t.screenLines()[9], "left               mid");
}

TEST(TerminalSession, TerminalIs80By25) {
  TerminalSession t(shell("stty size"));
  EXPECT_TRUE(t.waitForText("25 80")) << t.dump();
}

TEST(TerminalSession, KeysReachTheProgram) {
  TerminalSession t(shell("printf 'name? '; read answer; echo \"got <$answer>\""));
  ASSERT_TRUE(t.waitForText("name?"));
  // Enter sends a carriage return; the terminal's input translation makes it the newline that ends
  // read.
  t.sendKeys("kavlen\r");
  EXPECT_TRUE(t.waitForText("got <kavlen>")) << t.dump();
  EXPECT_EQ(t.waitForExit(), 0);
}

TEST(TerminalSession, EnvironmentAndWorkingDirectory) {
  TempDir dir;
  ::setenv("HC11_E2E_INHERITED", "from the test", 1);
  SessionSetup setup = shell("echo \"[$HC11_PROBE] [$TERM] [$HC11_E2E_INHERITED]\"; pwd");
  setup.env = {{"HC11_PROBE", "com9"}};
  setup.unsetEnv = {"HC11_E2E_INHERITED"};
  setup.workDir = dir.path();
  TerminalSession t(setup);
  ASSERT_EQ(t.waitForExit(), 0);
  ::unsetenv("HC11_E2E_INHERITED");
  EXPECT_TRUE(t.screen().contains("[com9] [xterm] []")) << t.dump();
  EXPECT_TRUE(t.screen().contains(dir.path().string())) << t.dump();
}

TEST(TerminalSession, ExitStatusAndDeathBySignal) {
  TerminalSession a(shell("exit 3"));
  EXPECT_EQ(a.waitForExit(), 3);
  TerminalSession b(shell("kill -TERM $$"));
  // A death by signal is given as a shell gives it: 128 plus the signal number, here SIGTERM's 15.
  EXPECT_EQ(b.waitForExit(), 128 + 15);
}

TEST(TerminalSession, WaitingForTextEndsWithTheProgram) {
  // Returns false when the program has gone without printing it, rather
  // than sitting out the safety limit.
  TerminalSession t(shell("echo something else"));
  EXPECT_FALSE(t.waitForText("never printed", 300));
  EXPECT_TRUE(t.exited());
  EXPECT_TRUE(t.screen().contains("something else"));
}

TEST(TerminalSession, SttyCaptureShowsWhetherTheTerminalWasRestored) {
  SessionSetup restores;
  restores.argv = {"/bin/sh", "-c", "s=$(stty -g); stty raw -echo; stty \"$s\""};
  restores.captureStty = true;
  TerminalSession good(restores);
  ASSERT_EQ(good.waitForExit(), 0);
  ASSERT_TRUE(good.sttyBefore());
  ASSERT_TRUE(good.sttyAfter());
  EXPECT_EQ(*good.sttyBefore(), *good.sttyAfter());

  SessionSetup leaves;
  leaves.argv = {"/bin/sh", "-c", "stty raw -echo"};
  leaves.captureStty = true;
  TerminalSession bad(leaves);
  ASSERT_EQ(bad.waitForExit(), 0);
  ASSERT_TRUE(bad.sttyBefore() && bad.sttyAfter());
  EXPECT_NE(*bad.sttyBefore(), *bad.sttyAfter());
}

TEST(TerminalSession, SttyCaptureSurvivesCtrlCAndKeepsTheStatus) {
  SessionSetup setup;
  // With exec, sleep replaces the inner shell, so the interrupt ends sleep itself and the status
  // is 128 + 2.
  setup.argv = {"/bin/sh", "-c", "echo ready; exec sleep 60"};
  setup.captureStty = true;
  TerminalSession t(setup);
  ASSERT_TRUE(t.waitForText("ready"));
  t.sendKeys("\x03");
  EXPECT_EQ(t.waitForExit(), 128 + 2);
  EXPECT_TRUE(t.sttyAfter()) << "the shell did not get to its second stty";
}

}  // namespace
}  // namespace hc11::e2e
