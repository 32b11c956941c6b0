// The real kavlen and tormid against hc11sim --cpu: our envoy runs on the
// emulated chip, so every echo in the readout is what the envoy read back
// from the emulated EEPROM, and the installed program really starts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/installer_screens.h"
#include "support/sim_process.h"
#include "support/srecords.h"
#include "support/terminal_session.h"

#if defined(HC11SIM_PATH) && defined(KAVLEN_PATH) && defined(TORMID_PATH)

namespace hc11::e2e {
namespace {

// A program that stays where it is (BRA *), then filler i*7+1: once the
// envoy starts it, it sends nothing that a retry could take for the sign of
// life of a reset.
std::vector<std::uint8_t> quietProgram(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  bytes[0] = 0x20;
  bytes[1] = 0xFE;
  return bytes;
}

// What the EEPROM holds after our envoy installed `data` into an erased
// window: the data, FF beyond it, and on the 811E2, when the data stops
// short of FFD6, the default vector list (vector k at FFD6 + 2k points at
// the jump slot 00C4 + 3k, reset at F800).
std::vector<std::uint8_t> expectedWindow(const std::vector<std::uint8_t>& data, bool tormid) {
  const std::size_t size = tormid ? 512 : 2048;
  std::vector<std::uint8_t> w(size, 0xFF);
  std::copy_n(data.begin(), std::min(size, data.size()), w.begin());
  if (!tormid && data.size() <= 0x7D6) {
    for (unsigned k = 0; k < 20; ++k) {
      const unsigned slot = 0x00C4 + 3 * k;
      w[0x7D6 + 2 * k] = static_cast<std::uint8_t>(slot >> 8);
      w[0x7D7 + 2 * k] = static_cast<std::uint8_t>(slot);
    }
    w[0x7FE] = 0xF8;
    w[0x7FF] = 0x00;
  }
  return w;
}

bool haveToolchain() {
  return std::system("command -v m68hc11-as >/dev/null && command -v m68hc11-ld >/dev/null && "
                     "command -v m68hc11-objcopy >/dev/null") == 0;
}

// hc11sim --cpu, a working directory with LATEST.S19 and our envoy, and the
// installer in a terminal of its own.
struct CpuRig {
  CpuRig(bool forTormid, std::vector<std::string> simArgs, std::string source)
      : program(forTormid ? TORMID_PATH : KAVLEN_PATH),
        envoyName(forTormid ? "tormid.BIN" : "kavlen.BIN"),
        sim(SimSetup{HC11SIM_PATH, forTormid ? "a1" : "e2", withArgs(std::move(simArgs))}) {
    if (!source.empty()) writeFile(sim.file("LATEST.S19"), source);
    writeFile(sim.file(envoyName), readFile(envoyPath()));
  }

  std::string envoyPath() const { return sourceDir() + "/envoy/" + envoyName; }

  std::vector<std::string> withArgs(std::vector<std::string> args) {
    args.insert(args.begin(), {"--cpu", "--envoy", envoyPath()});
    return args;
  }

  TerminalSession& start() {
    SessionSetup setup;
    setup.argv = {program};
    setup.env = {{"HC11_COM1", sim.linkPath()}, {"LC_ALL", "C.UTF-8"}};
    setup.workDir = sim.directory();
    setup.captureStty = true;
    session = std::make_unique<TerminalSession>(setup);
    return *session;
  }

  void expectText(const std::string& text) {
    ASSERT_TRUE(session->waitForText(text)) << "no \"" << text << "\" on\n" << session->dump();
  }

  // Mode key, the installation, ESC at the end; the exit status.
  int installWith(const std::string& key) {
    auto& s = start();
    expectText(modePrompt);
    s.sendKeys(key);
    expectText(exitPrompt);
    s.sendKeys("\x1b");
    return finish();
  }

  int finish() {
    auto status = session->waitForExit();
    EXPECT_TRUE(status) << session->dump();
    EXPECT_EQ(session->sttyBefore(), session->sttyAfter()) << "the terminal was not restored";
    return status.value_or(-1);
  }

  bool logHas(const std::string& text) const { return sim.log().find(text) != std::string::npos; }

  std::string program, envoyName;
  SimProcess sim;
  std::unique_ptr<TerminalSession> session;
};

struct InstallCase {
  const char* name;
  bool tormid;
  const char* key;
  std::size_t size;
  const char* modeLine;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class EnvoyOnCpu : public ::testing::TestWithParam<InstallCase> {};

TEST_P(EnvoyOnCpu, InstallsAndTheEmulatedEepromEqualsTheFile) {
  const InstallCase& c = GetParam();
  const unsigned base = c.tormid ? 0xB600 : 0xF800;
  const std::size_t capacity = c.tormid ? 512 : 2048;
  const auto data = quietProgram(c.size);
  CpuRig rig(c.tormid, {}, test::srecords(data, base));
  EXPECT_EQ(rig.installWith(c.key), 0);
  const std::size_t installed = std::min(c.size, capacity);
  EXPECT_TRUE(rig.session->screen().contains("Downloading complete. " + std::to_string(installed) +
                                             " bytes installed."))
      << rig.session->dump();

  ASSERT_TRUE(rig.sim.waitForLog("program started")) << rig.sim.log();
  EXPECT_EQ(rig.sim.dump(), expectedWindow(data, c.tormid));
  const std::string log = rig.sim.log();
  EXPECT_TRUE(rig.logHas("envoy matches " + rig.envoyPath())) << log;
  EXPECT_TRUE(rig.logHas(c.modeLine)) << log;
  EXPECT_TRUE(rig.logHas("data pass 1: " + std::to_string(installed) + " bytes")) << log;
  EXPECT_TRUE(rig.logHas("data pass 1 complete: " + std::to_string(installed) + " bytes")) << log;
  EXPECT_FALSE(rig.logHas("did not take")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Installers, EnvoyOnCpu,
    ::testing::Values(
        // The whole 811E2 window: the program brings its own vectors.
        InstallCase{"KavlenSoftWholeWindow", false, "s", 2048, "mode 2 (soft, 2 ms a cell)"},
        // Short of FFD6: the envoy adds the default vector list.
        InstallCase{"KavlenHardShortProgram", false, "P", 200, "mode 10 (hard, 10 ms a cell)"},
        InstallCase{"TormidSoftWholeWindow", true, "s", 512, "mode 2 (soft, 2 ms a cell)"},
        // 600 bytes for 512: the envoy asks for no more than fit.
        InstallCase{"TormidHardTooLong", true, "P", 600, "mode 10 (hard, 10 ms a cell)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EnvoyOnCpuFaults, StuckCellShowsInTheReadBackAndTheRetryInstallsCleanly) {
  // F813 keeps only its high bits in the first data pass: 86 reads back 8F.
  const auto data = quietProgram(40);
  ASSERT_EQ(data[0x13], 0x86);
  CpuRig rig(false, {"--stuck", "F813=F0:1"}, test::srecords(data, 0xF800));
  auto& s = rig.start();
  rig.expectText(modePrompt);
  s.sendKeys("s");
  rig.expectText(retryPrompt);
  EXPECT_TRUE(s.screen().contains(" F810:  71 78 7F 8F 8D")) << s.dump();
  const Cell* lit = findCell(s, " F810:", 18);
  ASSERT_NE(lit, nullptr) << s.dump();
  EXPECT_EQ(lit->bg, 1) << s.dump();
  EXPECT_EQ(lit->fg, 15);
  const Cell* plain = findCell(s, " F810:", 15);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->bg, 0) << "only the failed cell is highlighted";
  EXPECT_TRUE(rig.logHas("cell F813 did not take 0x86: reads 0x8F")) << rig.sim.log();

  s.sendKeys("\x1b");
  ASSERT_TRUE(s.waitForText(modePrompt)) << s.dump();
  s.sendKeys("s");
  rig.expectText(exitPrompt);
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 0);
  ASSERT_TRUE(rig.sim.waitForLog("data pass 2 complete")) << rig.sim.log();
  // The first pass's program may or may not have started before the retry's
  // reset cut the envoy's vector list short; the second one's must.
  const std::string first = rig.sim.log();
  const int startsBefore =
      countOccurrences(first.substr(0, first.find("data pass 2 complete")), "program started");
  ASSERT_TRUE(rig.sim.waitForLog("program started", 30, startsBefore + 1)) << rig.sim.log();
  EXPECT_EQ(rig.sim.dump(), expectedWindow(data, false));
  EXPECT_EQ(countOccurrences(rig.sim.log(), "did not take"), 1) << rig.sim.log();
}

TEST(EnvoyOnCpuProgram, HelloGreetsOverTheSciOnceInstalled) {
  // The demo's sample program, as committed next to its source.
  CpuRig rig(false, {}, readFile(sourceDir() + "/demo/LATEST.S19"));
  EXPECT_EQ(rig.installWith("s"), 0);
  ASSERT_TRUE(rig.sim.waitForLog("program says: Hello from the HC11!")) << rig.sim.log();
  const std::string log = rig.sim.log();
  EXPECT_LT(log.find("program started"), log.find("program says:")) << log;
}

TEST(EnvoyOnCpuProgram, A1ProgramAtB600SendsItsByte) {
  if (!haveToolchain()) GTEST_SKIP() << "m68hc11-as, m68hc11-ld or m68hc11-objcopy missing (Debian package binutils-m68hc1x)";
  CpuRig rig(true, {}, "");
  const std::string dir = rig.sim.directory();
  // Waits for the transmitter (the envoy's last answer may still be going
  // out), sends A1 and stays.
  writeFile(dir + "/tiny.s",
            "        .sect .text\n"
            "        .globl start\n"
            "start:  ldx     #0x1000\n"
            "wait:   brclr   0x2E,x,#0x80,wait\n"
            "        ldaa    #0xA1\n"
            "        staa    0x2F,x\n"
            "stay:   bra     stay\n");
  const std::string build = "cd '" + dir +
                            "' && m68hc11-as -o tiny.o tiny.s && m68hc11-ld -Ttext 0xB600 -e start -o tiny.elf tiny.o"
                            " && m68hc11-objcopy -O srec tiny.elf LATEST.S19";
  ASSERT_EQ(std::system(build.c_str()), 0);
  EXPECT_EQ(rig.installWith("P"), 0);
  ASSERT_TRUE(rig.sim.waitForLog("program sends (hex): A1")) << rig.sim.log();
}

}  // namespace
}  // namespace hc11::e2e

#endif
