// The real kavlen and tormid in a terminal of their own, against hc11sim on a
// pseudo-terminal, keys pressed as a person would.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/installer_screens.h"
#include "support/sim_process.h"
#include "support/srecords.h"
#include "support/terminal_session.h"

#if defined(HC11SIM_PATH) && defined(KAVLEN_PATH) && defined(TORMID_PATH)

namespace hc11::e2e {
namespace {

// S1 records of 16 bytes (values i*7+1) from `address`; the data in `data`.
std::string srecords(int count, unsigned address, std::string* data) {
  *data = test::patternBytes(count, 7, 1);
  return test::srecords(*data, address);
}

// One program run: the sim, a working directory with LATEST.S19 and the
// envoy, and the program in its own terminal.
struct Bench {
  Bench(bool tormid, std::vector<std::string> simArgs, std::string source, bool withEnvoy = true)
      : program(tormid ? TORMID_PATH : KAVLEN_PATH),
        envoyName(tormid ? "tormid.BIN" : "kavlen.BIN"),
        sim(SimSetup{HC11SIM_PATH, tormid ? "a1" : "e2", withArgs(std::move(simArgs), tormid)}) {
    writeFile(sim.file("LATEST.S19"), source);
    if (withEnvoy) writeFile(sim.file(envoyName), readFile(sourceDir() + "/envoy/" + envoyName));
  }

  std::vector<std::string> withArgs(std::vector<std::string> args, bool tormid) {
    args.push_back("--envoy");
    args.push_back(sourceDir() + "/envoy/" + (tormid ? "tormid.BIN" : "kavlen.BIN"));
    return args;
  }

  TerminalSession& start(std::vector<std::string> args = {},
                         std::vector<std::pair<std::string, std::string>> env = {}) {
    SessionSetup setup;
    setup.argv = {program};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.env = {{"HC11_COM1", sim.linkPath()}, {"LC_ALL", "C.UTF-8"}};
    setup.env.insert(setup.env.end(), env.begin(), env.end());
    setup.workDir = sim.directory();
    setup.captureStty = true;
    session = std::make_unique<TerminalSession>(setup);
    return *session;
  }

  // Waits for `text`, failing the test with the screen when it does not come.
  void expectText(const std::string& text) {
    ASSERT_TRUE(session->waitForText(text)) << "no \"" << text << "\" on\n" << session->dump();
  }

  int finish() {
    auto status = session->waitForExit();
    EXPECT_TRUE(status) << session->dump();
    EXPECT_TRUE(session->sttyBefore() && session->sttyAfter());
    EXPECT_EQ(session->sttyBefore(), session->sttyAfter()) << "the terminal was not restored";
    return status.value_or(-1);
  }

  std::string program, envoyName;
  SimProcess sim;
  std::unique_ptr<TerminalSession> session;
};

std::vector<std::uint8_t> expectedWindow(const std::string& data, std::size_t size) {
  std::vector<std::uint8_t> w(size, 0xFF);
  for (std::size_t i = 0; i < std::min(size, data.size()); ++i) w[i] = static_cast<std::uint8_t>(data[i]);
  return w;
}

TEST(Programs, KavlenInstallsAndTheEepromEqualsTheFile) {
  std::string data;
  Bench b(false, {}, srecords(300, 0xF800, &data));
  auto& s = b.start();
  b.expectText(modePrompt);
  s.sendKeys("s");
  b.expectText(exitPrompt);
  EXPECT_TRUE(s.screen().contains("Downloading complete. 300 bytes installed."));
  // Every row is labelled with its own address.
  for (const char* row : {" F800:  01 08 0F", " F810:  71 78 7F", " F920:  E1 E8 EF"})
    EXPECT_TRUE(s.screen().contains(row) || s.dump().find(row) != std::string::npos) << row;
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 0);
  ASSERT_TRUE(b.sim.waitForLog("host closed the port"));
  EXPECT_EQ(b.sim.dump(), expectedWindow(data, 2048));
  EXPECT_NE(b.sim.log().find("envoy matches"), std::string::npos) << b.sim.log();
  EXPECT_NE(b.sim.log().find("count 0x012C (300)"), std::string::npos) << b.sim.log();
}

TEST(Programs, TormidTrims600BytesTo512) {
  std::string data;
  Bench b(true, {}, srecords(600, 0xB600, &data));
  auto& s = b.start();
  b.expectText(modePrompt);
  EXPECT_TRUE(s.screen().contains("The last 88 bytes will be discarded."));
  s.sendKeys("P");
  b.expectText(exitPrompt);
  EXPECT_TRUE(s.screen().contains("Downloading complete. 512 bytes installed."));
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 0);
  ASSERT_TRUE(b.sim.waitForLog("host closed the port"));
  EXPECT_EQ(b.sim.dump(), expectedWindow(data, 512));
  EXPECT_NE(b.sim.log().find("mode 10"), std::string::npos) << b.sim.log();
}

TEST(Programs, StuckCellIsHighlightedAndTheRetryInstallsCleanly) {
  std::string data;
  // The cell at F813 keeps only its high bits, for the first data pass only:
  // 86 reads back as 8F.
  Bench b(false, {"--stuck", "F813=F0:1"}, srecords(40, 0xF800, &data));
  auto& s = b.start();
  b.expectText(modePrompt);
  s.sendKeys("s");
  b.expectText(retryPrompt);
  EXPECT_TRUE(s.screen().contains(" F810:  71 78 7F 8F 8D")) << s.dump();
  const Cell* lit = findCell(s, " F810:", 18);
  ASSERT_NE(lit, nullptr) << s.dump();
  EXPECT_EQ(lit->bg, 1) << s.dump();
  EXPECT_EQ(lit->fg, 15);
  const Cell* plain = findCell(s, " F810:", 12);
  EXPECT_EQ(plain->bg, 0) << "only the failed cell is highlighted";
  s.sendKeys("\x1b");
  ASSERT_TRUE(s.waitForText(modePrompt, 30));
  // The second size report and mode prompt below the first.
  s.sendKeys("s");
  b.expectText(exitPrompt);
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 0);
  ASSERT_TRUE(b.sim.waitForLog("host closed the port", 30, 2));
  EXPECT_EQ(b.sim.dump(), expectedWindow(data, 2048));
}

TEST(Programs, MissingEnvoyIsReported) {
  std::string data;
  Bench b(false, {}, srecords(16, 0xF800, &data), /*withEnvoy=*/false);
  auto& s = b.start();
  b.expectText(modePrompt);
  s.sendKeys("s");
  b.expectText("Cannot find binary source file kavlen.BIN");
  b.expectText(exitPrompt);
  s.sendKeys("x\x1b");
  EXPECT_EQ(b.finish(), 1);
}

TEST(Programs, MissingCom2IsReported) {
  std::string data;
  Bench b(false, {}, srecords(16, 0xF800, &data));
  auto& s = b.start({"2"}, {{"HC11_COM2", b.sim.file("no-such-port")}});
  b.expectText(modePrompt);
  s.sendKeys("s");
  b.expectText("DOS cannot locate a port called COM2:, perhaps because of a software or bus");
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 1);
}

TEST(Programs, EscAtTheResetPromptLeaves) {
  std::string data;
  // A board whose reset comes only after a minute.
  Bench b(false, {"--reset-delay", "60000", "--idle-reset", "0"}, srecords(16, 0xF800, &data));
  auto& s = b.start();
  b.expectText(modePrompt);
  s.sendKeys("s");
  b.expectText("Press RESET button on HC11-based equipment, or [ESC] to return to editor.");
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 3);
}

TEST(Programs, StrayByteKeepsTheExchangeOneEchoBehind) {
  std::string data;
  // A stray 55 before the echo of data byte 2 (echo 262), which comes late
  // enough to be read on its own: the stray is taken as the echo.
  Bench b(false, {"--stray", "262=55", "--late-echo", "262=200"}, srecords(16, 0xF800, &data));
  auto& s = b.start();
  b.expectText(modePrompt);
  s.sendKeys("s");
  b.expectText(retryPrompt);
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

TEST(Programs, ObjcopyOutputWithItsS0HeaderInstalls) {
  if (std::system("command -v m68hc11-as >/dev/null && command -v m68hc11-objcopy >/dev/null") != 0)
    GTEST_SKIP() << "m68hc11-as or m68hc11-objcopy missing (Debian package binutils-m68hc1x)";
  std::string unused;
  Bench b(false, {}, "");
  const std::string dir = b.sim.directory();
  const std::string build = "cd '" + dir + "' && m68hc11-as -o hello.o '" + sourceDir() +
                            "/demo/hello.s' && m68hc11-ld -Ttext 0xF800 -e start -o hello.elf hello.o"
                            " && m68hc11-objcopy -O srec hello.elf LATEST.S19"
                            " && m68hc11-objcopy -O binary hello.elf hello.bin";
  ASSERT_EQ(std::system(build.c_str()), 0);
  const std::string srec = readFile(dir + "/LATEST.S19");
  ASSERT_EQ(srec.rfind("S0", 0), 0u) << "the toolchain writes an S0 header first";
  ASSERT_NE(srec.find("\r\n"), std::string::npos);
  const std::string image = readFile(dir + "/hello.bin");
  auto& s = b.start();
  b.expectText(modePrompt);
  s.sendKeys("s");
  b.expectText(exitPrompt);
  EXPECT_TRUE(s.screen().contains("Downloading complete. " + std::to_string(image.size()) +
                                  " bytes installed."))
      << s.dump();
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 0);
  ASSERT_TRUE(b.sim.waitForLog("host closed the port"));
  EXPECT_EQ(b.sim.dump(), expectedWindow(image, 2048));
}

}  // namespace
}  // namespace hc11::e2e

#endif
