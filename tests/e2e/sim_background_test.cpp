// hc11sim in the background, as the README's recipe starts it, from a shell
// script (tests/e2e/background_recipe.sh): with job control, as from an
// interactive shell, it must not stop on the terminal that kavlen has;
// without, it must not write its log over kavlen's screen; without any
// terminal it serves until killed. Each time kavlen installs through it,
// kill ends it and the dump holds the program.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/dir_watch.h"
#include "support/installer_screens.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace hc11::e2e {
namespace {

const std::string script = sourceDir() + "/tests/e2e/background_recipe.sh";

std::vector<std::uint8_t> programBytes() {
  // 16 bytes from F800 on, then the rest of the window left erased.
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(0x40 + i));
  return bytes;
}

void writeProgram(const TempDir& dir) {
  std::string record = "S113F800";
  unsigned sum = 0x13 + 0xF8 + 0x00;
  char hex[4];
  for (auto b : programBytes()) {
    std::snprintf(hex, sizeof hex, "%02X", unsigned{b});
    record += hex;
    sum += b;
  }
  std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFFU);
  record += hex;
  writeFile(dir.file("LATEST.S19"), record + "\r\nS9030000FC\r\n");
  writeFile(dir.file("kavlen.BIN"), readFile(sourceDir() + "/envoy/kavlen.BIN"));
}

void expectProgramInDump(const TempDir& dir) {
  const auto dump = readBinaryFile(dir.file("eeprom.bin"));
  ASSERT_EQ(dump.size(), 2048u);
  const auto bytes = programBytes();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), dump.begin()));
}

// Lines of hc11sim's log that would show on kavlen's screen if it ran over it.
constexpr const char* logLines[] = {"host opened the port", "host line:", "reset 1", "chip:"};

TEST(SimBackground, TheReadmesRecipeInstallsFromAScriptAndKillEndsIt) {
  for (const char* mode : {"job-control", "plain"}) {
    SCOPED_TRACE(mode);
    TempDir dir("hc11bg");
    writeProgram(dir);
    SessionSetup setup;
    setup.argv = {"/bin/bash", script, mode, HC11SIM_PATH, KAVLEN_PATH};
    setup.workDir = dir.path();
    setup.env = {{"LC_ALL", "C.UTF-8"}};
    TerminalSession session(setup);
    // The one line hc11sim prints: where its link is.
    ASSERT_TRUE(session.waitForText("hc11sim: " + dir.file("ttyHC11") + " -> /dev/pts/"))
        << session.dump();
    ASSERT_TRUE(session.waitForText(modePrompt)) << session.dump();
    session.sendKeys("s");
    ASSERT_TRUE(session.waitForText(exitPrompt)) << session.dump();
    EXPECT_TRUE(session.screen().contains("Downloading complete. 16 bytes installed."))
        << session.dump();
    for (const char* line : logLines)
      EXPECT_FALSE(session.screen().contains(line)) << "hc11sim's log ran over kavlen's screen\n"
                                                    << session.dump();
    session.sendKeys("\x1b");
    ASSERT_TRUE(session.waitForText("kavlen ended with status 0")) << session.dump();
    ASSERT_TRUE(session.waitForText("hc11sim ended with status 0")) << session.dump();
    EXPECT_EQ(session.waitForExit(), 0) << session.dump();
    expectProgramInDump(dir);
    EXPECT_NE(::access(dir.file("ttyHC11").c_str(), F_OK), 0) << "the link is left behind";
  }
}

TEST(SimBackground, StartedByAScriptWithoutATerminalItServesUntilKilled) {
  TempDir dir("hc11bg");
  writeProgram(dir);
  // setsid: a session of its own, with no controlling terminal at all; the
  // script runs in the folder with the files.
  const pid_t shell =
      spawnProcess({"setsid", "/bin/bash", "-c", "cd \"$0\" && exec /bin/bash \"$@\"", dir.path(),
                    script, "no-terminal", HC11SIM_PATH, KAVLEN_PATH},
                   dir.file("script.out"), true);
  ASSERT_GT(shell, 0);
  ASSERT_TRUE(waitInDirectory(
      dir.path(), [&] { return ::access(dir.file("ttyHC11").c_str(), F_OK) == 0; }, 30));
  ASSERT_TRUE(waitInDirectory(
      dir.path(), [&] { return !readFile(dir.file("hc11sim.pid")).empty(); }, 30));
  const pid_t sim = std::atoi(readFile(dir.file("hc11sim.pid")).c_str());
  {
    SessionSetup setup;
    setup.argv = {KAVLEN_PATH};
    setup.env = {{"HC11_COM1", dir.file("ttyHC11")}, {"LC_ALL", "C.UTF-8"}};
    setup.workDir = dir.path();
    TerminalSession kavlen(setup);
    ASSERT_TRUE(kavlen.waitForText(modePrompt)) << kavlen.dump();
    kavlen.sendKeys("s");
    ASSERT_TRUE(kavlen.waitForText(exitPrompt)) << kavlen.dump();
    kavlen.sendKeys("\x1b");
    EXPECT_EQ(kavlen.waitForExit(), 0) << kavlen.dump();
  }
  ASSERT_EQ(::kill(sim, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  EXPECT_EQ(readFile(dir.file("hc11sim.status")), "0\n") << readFile(dir.file("script.out"));
  expectProgramInDump(dir);
}

TEST(SimBackground, InAnInteractiveShellItRunsInTheBackgroundAndFgGivesItItsKeys) {
  TempDir dir("hc11bg");
  SessionSetup setup;
  setup.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
  setup.env = {{"PS1", "$ "}};
  setup.workDir = dir.path();
  TerminalSession shell(setup);
  auto sim = [&] { return readFile(dir.file("sim.log")); };
  auto awaitLog = [&](const std::string& text) {
    return waitInDirectory(
        dir.path(), [&] { return sim().find(text) != std::string::npos; }, 30);
  };
  shell.sendKeys("stty -g >before\n");
  shell.sendKeys(std::string(HC11SIM_PATH) + " --target e2 --link " + dir.file("tty") +
                 " --log sim.log &\n");
  ASSERT_TRUE(shell.waitForText("hc11sim: " + dir.file("tty") + " -> /dev/pts/")) << shell.dump();
  ASSERT_TRUE(awaitLog("keys: none while in the background")) << sim();
  pid_t pid = -1;
  ASSERT_TRUE(eventually([&] {
    pid = findDescendant(shell.pid(), HC11SIM_PATH);
    return pid > 0;
  }));
  const auto state = processState(pid);
  ASSERT_TRUE(state);
  EXPECT_NE(state->state, 'T') << "stopped in the background";
  shell.sendKeys("fg\n");
  ASSERT_TRUE(awaitLog("in the foreground: keys r reset, q quit")) << sim() << shell.dump();
  shell.sendKeys("q");
  ASSERT_TRUE(awaitLog("key q: quitting")) << sim();
  shell.sendKeys("stty -g >after\n");
  ASSERT_TRUE(waitInDirectory(
      dir.path(), [&] { return !readFile(dir.file("after")).empty(); }, 30));
  shell.sendKeys("exit\n");
  EXPECT_TRUE(shell.waitForExit()) << shell.dump();
  EXPECT_EQ(readFile(dir.file("before")), readFile(dir.file("after")));
}

}  // namespace
}  // namespace hc11::e2e
