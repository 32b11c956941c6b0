// Names that differ only in case: the run uses the file of exactly the
// name it asks for and says in one line which others it leaves alone; a
// name in another case alone is used without a word; two or more of those
// and not the exact one are refused by name. Never another file silently.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/install_run.h"

namespace hc11::test {
namespace {

namespace fs = std::filesystem;

struct Spelling {
  const char* name;
  const TargetProfile* profile;
  // Files in the folder besides the good LATEST.S19 and envoy, which are
  // written first under the names below.
  std::string sourceName;
  std::string envoyName;
  std::vector<std::string> stale;  // each an old copy: another program, another envoy
  int status;
  std::vector<std::string> lines;  // shown in this order
};

void PrintTo(const Spelling& c, std::ostream* os) { *os << c.name; }

class CaseNamesTest : public ::testing::TestWithParam<Spelling> {};

TEST_P(CaseNamesTest, TheExactNameOrNoGuess) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows directory cannot hold two names that differ only in case";
#endif
  const Spelling& c = GetParam();
  const TargetProfile& p = *c.profile;
  ProgramRun run(p);
  const std::string data = srecordData(24);
  run.dir.write(c.sourceName, srecords(data, p.windowStart));
  run.dir.write(c.envoyName, testEnvoy());
  for (const std::string& name : c.stale) {
    const bool envoy =
        name.find(".s19") == std::string::npos && name.find(".S19") == std::string::npos;
    run.dir.write(name, envoy ? testEnvoy(99) : srecordFile(8, p.windowStart));
  }
  run.keyAt(modePrompt, "s");
  run.escAt(exitPrompt);
  run.keys.add("x", [&] { return run.showing("Hit any key"); });
  EXPECT_EQ(run.start(), c.status) << c.name << "\n" << run.screen.text();
  // In this order; a line longer than the row reads whole again in text().
  const std::string text = run.screen.text();
  std::size_t at = 0;
  for (const std::string& line : c.lines) {
    const std::size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << c.name << ": " << line << "\n" << text;
    if (found != std::string::npos) at = found + line.size();
  }
  if (c.status == exitInstalled) {
    EXPECT_EQ(wireOf(run.target), wholeExchange(testEnvoy(), 24, data)) << c.name;
  } else {
    EXPECT_FALSE(run.screen.shows("Downloading complete")) << c.name;
  }
  if (c.lines.empty() || c.status != exitInstalled) {
    EXPECT_FALSE(run.screen.shows("left alone")) << c.name << "\n" << run.screen.text();
  }
  // The files are as they were: nothing renamed or removed.
  for (const std::string& name : c.stale) EXPECT_TRUE(fs::exists(run.dir.path() / name)) << name;
}

const std::string refusedSource = "Cannot find S-record source file LATEST.S19";
const std::string spelling = "Please check to see if it exists and that your spelling is correct.";

INSTANTIATE_TEST_SUITE_P(
    Files, CaseNamesTest,
    ::testing::Values(
        Spelling{"ExactSourceBesideAnother",
                 &kavlenProfile,
                 "LATEST.S19",
                 "kavlen.BIN",
                 {"latest.s19"},
                 exitInstalled,
                 {"LATEST.S19 is used; latest.s19 beside it is left alone.",
                  "Ready to install user software in HC11 EEPROM.", "File size: 18 bytes hex"}},
        Spelling{"ExactSourceBesideTwo",
                 &tormidProfile,
                 "LATEST.S19",
                 "tormid.BIN",
                 {"latest.s19", "Latest.S19"},
                 exitInstalled,
                 {"LATEST.S19 is used; Latest.S19 and latest.s19 beside it are left alone.",
                  "Ready to install user software in HC11 EEPROM."}},
        Spelling{"SourceInAnotherCaseAlone",
                 &kavlenProfile,
                 "latest.s19",
                 "kavlen.BIN",
                 {},
                 exitInstalled,
                 {}},
        Spelling{"TwoSourcesInOtherCases",
                 &kavlenProfile,
                 "Latest.S19",
                 "kavlen.BIN",
                 {"latest.s19"},
                 exitFailure,
                 {refusedSource, spelling,
                  "Here are Latest.S19 and latest.s19, but no LATEST.S19; rename the one you mean "
                  "to LATEST.S19.",
                  exitPrompt}},
        Spelling{"ExactEnvoyBesideAnother",
                 &kavlenProfile,
                 "LATEST.S19",
                 "kavlen.BIN",
                 {"KAVLEN.BIN"},
                 exitInstalled,
                 {"Loading the programming system into the HC11...",
                  "kavlen.BIN is used; KAVLEN.BIN beside it is left alone.", " 0000:  03 0A 11"}},
        Spelling{"EnvoyInAnotherCaseAlone",
                 &tormidProfile,
                 "LATEST.S19",
                 "TORMID.BIN",
                 {},
                 exitInstalled,
                 {}},
        Spelling{"TwoEnvoysInOtherCases",
                 &tormidProfile,
                 "LATEST.S19",
                 "TORMID.BIN",
                 {"Tormid.bin"},
                 exitFailure,
                 {"Cannot find binary source file tormid.BIN",
                  "Please check to see if it exists and that your typing is correct.",
                  "Here are TORMID.BIN and Tormid.bin, but no tormid.BIN; rename the one you mean "
                  "to tormid.BIN.",
                  exitPrompt}}),
    [](const ::testing::TestParamInfo<Spelling>& param) { return std::string(param.param.name); });

// The scan took the only spelling there was; a second one saved beside it at
// the mode prompt leaves the pass no file it can take without a guess, and
// nothing of either is sent.
TEST(CaseNames, ASecondSpellingAfterTheScanIsNotGuessedAt) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows directory cannot hold two names that differ only in case";
#endif
  InstallRun run(16);
  fs::rename(run.dir.path() / "LATEST.S19", run.dir.path() / "latest.s19");
  run.onceShown(modePrompt, [&] { run.dir.write("Latest.S19", srecordFile(16)); });
  run.keys.add("x", [&] { return run.showing("Hit any key"); });
  EXPECT_EQ(run.start(), exitFailure) << run.screen.text();
  EXPECT_TRUE(run.screen.shows(
      "Path/file access error (error 75) in LATEST.S19: the file changed after its size was "
      "reported (it can no longer be opened: no file is named LATEST.S19 exactly, and "
      "Latest.S19 and latest.s19 differ from it only in case)"))
      << run.screen.text();
  EXPECT_EQ(wireOf(run.target).size(), static_cast<std::size_t>(firstData));
}

}  // namespace
}  // namespace hc11::test
