// The installations a person makes, each against both targets: hc11sim's
// protocol model, and the emulated chip running our envoy, which shares
// nothing with the installer, so an echo there is what the envoy really
// read back from the emulated EEPROM. The faults only the model can make
// are in programs_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "support/e2e_rig.h"

namespace hc11::e2e {
namespace {

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// The start of the readout row at `offset` into the window: its address and
// its first three bytes.
std::string rowStart(unsigned base, const std::string& data, std::size_t offset) {
  std::string row = " " + hex4(base + static_cast<unsigned>(offset)) + ": ";
  for (std::size_t i = offset; i < offset + 3 && i < data.size(); ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, " %02X", static_cast<unsigned char>(data[i]));
    row += buf;
  }
  return row;
}

bool haveToolchain() {
  return std::system(
             "command -v m68hc11-as >/dev/null && command -v m68hc11-ld >/dev/null && "
             "command -v m68hc11-objcopy >/dev/null") == 0;
}

// After the run: the sim has seen the host close the port and, on the
// chip, our envoy has finished and started the program.
::testing::AssertionResult targetDone(const Rig& rig, int passes = 1) {
  if (!rig.sim.waitForLog("host closed the port", 30, passes))
    return ::testing::AssertionFailure() << "the host did not close the port\n" << rig.sim.log();
  if (rig.target() == Target::chip && !rig.sim.waitForLog("program started", 30, 1))
    return ::testing::AssertionFailure() << "the program did not start\n" << rig.sim.log();
  return ::testing::AssertionSuccess();
}

struct InstallCase {
  const char* name;
  bool tormid;
  const char* key;
  int size;
  const char* modeLine;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class Installs : public ::testing::TestWithParam<std::tuple<InstallCase, Target>> {};

TEST_P(Installs, TheEepromEqualsTheFile) {
  const auto& [c, target] = GetParam();
  Rig rig(RigSetup{.tormid = c.tormid, .target = target, .data = quietProgram(c.size)});
  const std::size_t installed = std::min(static_cast<std::size_t>(c.size), rig.capacity());
  auto& s = rig.start();
  ASSERT_TRUE(rig.shows(modePrompt));
  if (installed < static_cast<std::size_t>(c.size)) {
    EXPECT_TRUE(s.screen().contains("The last " + std::to_string(c.size - installed) +
                                    " bytes will be discarded."))
        << s.dump();
  }
  s.sendKeys(c.key);
  ASSERT_TRUE(rig.shows(exitPrompt));
  EXPECT_TRUE(s.screen().contains("Downloading complete. " + std::to_string(installed) +
                                  " bytes installed."))
      << s.dump();
  // Every row is labelled with its own address, the last one included.
  const std::size_t lastRow = (installed - 1) / 16 * 16;
  for (std::size_t offset : {std::size_t{0}, std::size_t{16}, lastRow})
    EXPECT_TRUE(s.screen().contains(rowStart(rig.base(), rig.data, offset)))
        << rowStart(rig.base(), rig.data, offset) << "\n"
        << s.dump();
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 0);

  ASSERT_TRUE(targetDone(rig));
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow());
  const std::string log = rig.sim.log();
  EXPECT_TRUE(rig.logHas("envoy matches " + rig.envoyPath())) << log;
  EXPECT_TRUE(rig.logHas("count 0x" + hex4(static_cast<unsigned>(c.size)) + " (" +
                         std::to_string(c.size) + ")"))
      << log;
  EXPECT_TRUE(rig.logHas(c.modeLine)) << log;
  EXPECT_TRUE(rig.logHas("data pass 1: " + std::to_string(installed) + " bytes")) << log;
  EXPECT_FALSE(rig.logHas("did not take")) << log;
  if (target == Target::chip) {
    EXPECT_TRUE(rig.logHas("data pass 1 complete: " + std::to_string(installed) + " bytes")) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothTargets, Installs,
    ::testing::Combine(
        ::testing::Values(
            InstallCase{"KavlenSoft300Bytes", false, "s", 300, "mode 2 (soft, 2 ms a cell)"},
            // The whole 811E2 window: the program brings its own vectors.
            InstallCase{"KavlenSoftWholeWindow", false, "s", 2048, "mode 2 (soft, 2 ms a cell)"},
            // Short of FFD6: on the chip our envoy adds the default vector list.
            InstallCase{"KavlenHardShortProgram", false, "P", 200, "mode 10 (hard, 10 ms a cell)"},
            InstallCase{"TormidSoftWholeWindow", true, "s", 512, "mode 2 (soft, 2 ms a cell)"},
            // 600 bytes for 512: the pass sends no more than fit.
            InstallCase{"TormidHardTrims600To512", true, "P", 600, "mode 10 (hard, 10 ms a cell)"}),
        ::testing::Values(Target::model, Target::chip)),
    [](const auto& p) {
      return std::string(std::get<0>(p.param).name) + "On" + targetName(std::get<1>(p.param));
    });

class InstallsOnEither : public ::testing::TestWithParam<Target> {};

std::string targetParamName(const ::testing::TestParamInfo<Target>& p) {
  return targetName(p.param);
}

TEST_P(InstallsOnEither, StuckCellIsHighlightedAndTheRetryInstallsCleanly) {
  // The cell at F813 keeps only its high bits in the first data pass: 86
  // reads back as 8F.
  Rig rig(RigSetup{.target = GetParam(), .simArgs = {"--stuck", "F813=F0:1"}});
  ASSERT_EQ(rig.data[0x13], '\x86');
  auto& s = rig.start();
  ASSERT_TRUE(rig.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(rig.shows(retryPrompt));
  EXPECT_TRUE(s.screen().contains(" F810:  71 78 7F 8F 8D")) << s.dump();
  const Cell* lit = findCell(s, " F810:", 18);
  ASSERT_NE(lit, nullptr) << s.dump();
  EXPECT_EQ(lit->bg, 1) << s.dump();
  EXPECT_EQ(lit->fg, 15);
  for (int col : {12, 15}) {
    const Cell* plain = findCell(s, " F810:", col);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->bg, 0) << "only the failed cell is highlighted (column " << col << ")";
  }
  EXPECT_TRUE(rig.logHas("cell F813 did not take 0x86: reads 0x8F")) << rig.sim.log();

  s.sendKeys("\x1b");
  // The second size report and mode prompt below the first.
  ASSERT_TRUE(s.waitFor([](const ScreenModel& m) { return rowsContaining(m, modePrompt) == 2; }))
      << s.dump();
  s.sendKeys("s");
  ASSERT_TRUE(rig.shows(exitPrompt));
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 0);
  ASSERT_TRUE(rig.sim.waitForLog("host closed the port", 30, 2)) << rig.sim.log();
  if (GetParam() == Target::chip) {
    ASSERT_TRUE(rig.secondPassProgramStarted());
  }
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow());
  EXPECT_EQ(countOccurrences(rig.sim.log(), "did not take"), 1) << rig.sim.log();
}

TEST_P(InstallsOnEither, ObjcopyOutputWithItsS0HeaderInstalls) {
  if (!haveToolchain())
    GTEST_SKIP() << "m68hc11-as, m68hc11-ld or m68hc11-objcopy missing (Debian package "
                    "binutils-m68hc1x)";
  Rig rig(RigSetup{.target = GetParam(), .noSource = true});
  const std::string dir = rig.sim.directory();
  const std::string build = "cd '" + dir + "' && m68hc11-as -o hello.o '" + sourceDir() +
                            "/demo/hello.s' && m68hc11-ld -Ttext 0xF800 -e start -o hello.elf "
                            "hello.o && m68hc11-objcopy -O srec hello.elf LATEST.S19"
                            " && m68hc11-objcopy -O binary hello.elf hello.bin";
  ASSERT_EQ(std::system(build.c_str()), 0);
  const std::string srec = readFile(dir + "/LATEST.S19");
  ASSERT_EQ(srec.rfind("S0", 0), 0u) << "the toolchain writes an S0 header first";
  ASSERT_NE(srec.find("\r\n"), std::string::npos);
  const std::string image = readFile(dir + "/hello.bin");
  auto& s = rig.start();
  ASSERT_TRUE(rig.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(rig.shows(exitPrompt));
  EXPECT_TRUE(s.screen().contains("Downloading complete. " + std::to_string(image.size()) +
                                  " bytes installed."))
      << s.dump();
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 0);
  ASSERT_TRUE(targetDone(rig));
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow(image));
}

INSTANTIATE_TEST_SUITE_P(BothTargets, InstallsOnEither,
                         ::testing::Values(Target::model, Target::chip), targetParamName);

}  // namespace
}  // namespace hc11::e2e
