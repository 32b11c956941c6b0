// The real kavlen and tormid against hc11sim --cpu, where the installed
// program really starts once our envoy is done: what it then sends shows
// that it was installed where it belongs. The installations themselves run
// against both targets in installs_test.cpp.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/e2e_rig.h"

namespace hc11::e2e {
namespace {

bool haveToolchain() {
  return std::system(
             "command -v m68hc11-as >/dev/null && command -v m68hc11-ld >/dev/null && "
             "command -v m68hc11-objcopy >/dev/null") == 0;
}

TEST(EnvoyOnCpuProgram, HelloGreetsOverTheSciOnceInstalled) {
  // The demo's sample program, as committed next to its source.
  Rig rig(RigSetup{.target = Target::chip, .source = readFile(sourceDir() + "/demo/LATEST.S19")});
  EXPECT_EQ(rig.installWith("s"), 0);
  ASSERT_TRUE(rig.sim.waitForLog("program says: Hello from the HC11!")) << rig.sim.log();
  const std::string log = rig.sim.log();
  EXPECT_LT(log.find("program started"), log.find("program says:")) << log;
}

TEST(EnvoyOnCpuProgram, A1ProgramAtB600SendsItsByte) {
  if (!haveToolchain())
    GTEST_SKIP()
        << "m68hc11-as, m68hc11-ld or m68hc11-objcopy missing (Debian package binutils-m68hc1x)";
  Rig rig(RigSetup{.tormid = true, .target = Target::chip, .noSource = true});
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
  const std::string build =
      "cd '" + dir +
      "' && m68hc11-as -o tiny.o tiny.s && m68hc11-ld -Ttext 0xB600 -e start -o tiny.elf tiny.o"
      " && m68hc11-objcopy -O srec tiny.elf LATEST.S19";
  ASSERT_EQ(std::system(build.c_str()), 0);
  EXPECT_EQ(rig.installWith("P"), 0);
  ASSERT_TRUE(rig.sim.waitForLog("program sends (hex): A1")) << rig.sim.log();
}

}  // namespace
}  // namespace hc11::e2e
