// Names that differ only in case, through the real programs against the
// emulated chip: a stale copy in another case beside LATEST.S19 or the
// envoy is left alone, and the line that says so is on the screen; two
// names and not the exact one are refused before anything is sent.
#include <gtest/gtest.h>

#include "support/e2e_rig.h"

namespace hc11::e2e {
namespace {

TEST(CaseNamesOnTheChip, TheExactNamesAreInstalledAndTheOthersLeftAlone) {
  for (const bool tormid : {false, true}) {
    Rig rig(RigSetup{.tormid = tormid, .target = Target::chip});
    const std::string envoy = rig.envoyName;
    std::string upper = envoy;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A stale program and an envoy that is no envoy: either, sent, would
    // leave other bytes in the EEPROM.
    writeFile(rig.sim.file("latest.s19"), test::srecords(quietProgram(12), rig.base()));
    writeFile(rig.sim.file(upper), std::string(256, '\x01'));
    EXPECT_EQ(rig.installWith("s"), 0) << rig.session->dump();
    EXPECT_TRUE(
        rig.session->screen().contains("LATEST.S19 is used; latest.s19 beside it is left alone."))
        << rig.session->dump();
    EXPECT_TRUE(
        rig.session->screen().contains(envoy + " is used; " + upper + " beside it is left alone."))
        << rig.session->dump();
    ASSERT_TRUE(rig.sim.waitForLog("program started")) << rig.sim.log();
    EXPECT_EQ(rig.sim.dump(), rig.expectedWindow()) << envoy;
  }
}

TEST(CaseNamesOnTheChip, TwoOtherSpellingsAreRefused) {
  Rig rig(RigSetup{.target = Target::chip, .noSource = true});
  writeFile(rig.sim.file("Latest.S19"), test::srecords(quietProgram(12), rig.base()));
  writeFile(rig.sim.file("latest.s19"), test::srecords(quietProgram(40), rig.base()));
  auto& s = rig.start();
  ASSERT_TRUE(rig.shows(exitPrompt));
  std::string text;
  for (const auto& line : s.allLines()) text += line + " ";
  EXPECT_NE(text.find("Cannot find S-record source file LATEST.S19"), std::string::npos)
      << s.dump();
  EXPECT_NE(text.find("Here are Latest.S19 and latest.s19, but no LATEST.S19; rename the one "
                      "you mean to LATEST.S19."),
            std::string::npos)
      << s.dump();
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 1);
  EXPECT_FALSE(rig.logHas("host opened the port")) << rig.sim.log();
}

}  // namespace
}  // namespace hc11::e2e
