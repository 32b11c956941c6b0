// The fuzz target's checks in the ordinary test run: its oracle against
// hand-worked files, every seed in fuzz/corpus/, and each finding of the
// fuzzer as a literal input.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../fuzz/install_oracle.h"
#include "support/install_run.h"
#include "support/temp_dir.h"

namespace hc11::fuzz {
namespace {

namespace fs = std::filesystem;

TEST(FuzzOracle, WorksOutHandMadeFilesAsTheRulesSay) {
  const std::string envoy(256, '\x01');
  const std::string head = std::string(1, '\xFF') + envoy;
  struct Case {
    const char* name;
    std::string file;
    int status;
    std::string wire;  // after the FF and the envoy
  };
  const std::vector<Case> cases{
      {"two bytes", "S105F8000A0BEF\r\nS9\r\n", 0, std::string("\x00\x02\x02\x0A\x0B", 5)},
      {"S0 header skipped", "S0030000FC\r\nS104F8007F0C\r\nS9\r\n", 0,
       std::string("\x00\x01\x02\x7F", 4)},
      {"leading digits of a piece", "S106F8000G1ZZZCC\r\nS9\r\n", 1,
       std::string("\x00\x03\x02\x00\x01", 5)},
      {"NUL dropped, Ctrl-Z ends",
       std::string("S104F8\0", 7) + "0042CC\r\nS9\r\n\x1A"
                                    "S105F8000A0BEF\r\n",
       0, std::string("\x00\x01\x02\x42", 4)},
      {"LF alone stays in the line", "S104F80011EE\nS9\n", 1, ""},
      {"too short", "S104\r\nS9\r\n", 1, ""},
      {"no S9", "S104F80011EE\r\n", 1, ""},
  };
  for (const Case& c : cases) {
    const Expected e = expectedRun(referenceLines(c.file), kavlenProfile, envoy);
    EXPECT_EQ(e.status, c.status) << c.name;
    EXPECT_EQ(e.wire, c.wire.empty() ? "" : head + c.wire) << c.name;
  }
}

std::vector<fs::path> seeds() {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "corpus";
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

TEST(FuzzCorpus, EverySeedReadsAndInstallsAsTheRulesSay) {
  const auto files = seeds();
  ASSERT_GE(files.size(), 5u) << "the seed corpus is missing";
  for (const auto& file : files) {
    const std::string source = test::readFile(file.string());
    EXPECT_EQ(checkLines(source), "") << file.filename();
    for (const TargetProfile* profile : {&kavlenProfile, &tormidProfile})
      EXPECT_EQ(checkRun(source, *profile), "") << file.filename() << " " << profile->envoyFileName;
  }
}

// --- findings

// A data field of an odd number of characters (the fuzzer's first
// finding): the scan counts (length - 10) / 2 bytes, dropping the lone last
// digit, and the pass once sent that digit as one more byte. The count
// bytes then announced less than the pass sent; an envoy that programs the
// announced count and then starts the program never echoed the last byte,
// and the run ended in the handshake timeout.
TEST(FuzzFindings, OddDataFieldAnnouncesAsManyBytesAsThePassSends) {
  const std::string file = "S108F8040A0B0C0DE\r\nS9\r\n";  // field 0A0B0C0: 3 whole pairs
  test::InstallRun rig(0);
  rig.dir.write("LATEST.S19", file);
  rig.keyAt(test::timeoutPrompt, "x");
  test::EnvoyLikeTarget target(rig.clock, 2048);
  // The record is for F804 and goes in at F800: the placement note's status.
  EXPECT_EQ(rig.run(target), exitInstalledInFileOrder) << rig.screen.text();
  EXPECT_FALSE(rig.screen.shows(test::timeoutPrompt));
  EXPECT_EQ(test::wireOf(target), test::wholeExchange(test::testEnvoy(), 3, "\x0A\x0B\x0C"));
}

}  // namespace
}  // namespace hc11::fuzz
