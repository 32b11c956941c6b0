// The count bytes against the data bytes sent: the envoy programs the count
// it is told (at most its EEPROM) and then starts the program, so a pass that
// sends more than it announced waits for an echo that never comes, and one
// that sends less leaves the envoy waiting.
#include <gtest/gtest.h>

#include "support/generated_files.h"
#include "support/install_run.h"

namespace hc11::test::robust {
namespace {

struct CountRig : InstallRun {
  explicit CountRig(int bytes, const TargetProfile& p = kavlenProfile)
      : InstallRun(0), target(clock, p.capacity) {
    dir.write("LATEST.S19", srecordFile(bytes, p.windowStart));
    keyAt(timeoutPrompt, "x");
  }
  int start() { return run(target); }
  long dataSent() const { return static_cast<long>(wireOf(target).size()) - firstData; }
  EnvoyLikeTarget target;
};

TEST(EnvoyCount, ThePassSendsWhatTheCountBytesAnnounce) {
  for (int bytes : {0, 1, 16, 2047, 2048, 2049, 2100, 65535}) {
    CountRig rig(bytes);
    EXPECT_EQ(rig.start(), exitInstalled) << bytes << "\n" << rig.screen.text();
    EXPECT_EQ(rig.dataSent(), rig.target.announced) << bytes;
    EXPECT_EQ(rig.dataSent(), std::min(bytes, 2048)) << bytes;
  }
}

// A file of more than 65535 data bytes: modulo 65536, 65562 would announce
// 26 while the pass sends the 2048 the size report promised, and the run
// would end in the handshake timeout; the count is sent as 65535 instead.
TEST(EnvoyCount, AFileOverTheCountBytesRangeStillFillsTheWindow) {
  CountRig rig(65562);
  EXPECT_EQ(rig.start(), exitInstalled) << rig.screen.text();
  EXPECT_FALSE(rig.screen.shows(timeoutPrompt));
  EXPECT_EQ(rig.dataSent(), 2048);
  EXPECT_EQ(rig.target.announced, 2048);
}

// More data bytes than 32 bits count, from a LATEST.S19 made up as it is
// read: the size report shows the whole count, the count bytes say 65535
// and the pass fills the window. In 32 bits 2^31 + 16 reads as a negative
// count and went out as 16, 2^32 + 26 as 26.
TEST(EnvoyCount, CountsBeyond32BitsAreReportedAndSentAs65535) {
  // The hexadecimal count as a person checks it, written out: the whole
  // count, not its low 32 bits (which would read 10, 1A and 0).
  const std::pair<std::int64_t, const char*> counts[] = {
      {(std::int64_t{1} << 31) + 16, "80000010"},
      {(std::int64_t{1} << 32) + 26, "10000001A"},
      {std::int64_t{1} << 40, "10000000000"},
  };
  for (const auto& [bytes, hex] : counts) {
    CountRig rig(0);
    MadeUpFiles files(rig.files);
    files.text("LATEST.S19") = [&] {
      // Two records, so the count also adds up across lines.
      return std::make_unique<GeneratedText>(std::vector<GeneratedText::Line>{
          GeneratedText::dataLine(bytes - 4), GeneratedText::dataLine(4),
          GeneratedText::terminatingLine()});
    };
    rig.keyAt("Hit any key to return to system", "x");
    EXPECT_EQ(rig.run(rig.target, files), exitInstalled) << bytes << "\n" << rig.screen.text();
    const std::int64_t excess = 0xF800 + bytes - 1 - 0xFFFF;
    EXPECT_TRUE(rig.screen.shows("File size: " + std::string(hex) + " bytes hex (" +
                                 std::to_string(bytes) + " bytes decimal)"))
        << rig.screen.text();
    // The report may break the line after the unit word.
    EXPECT_TRUE(rig.screen.shows("The last " + std::to_string(excess) + " bytes"))
        << rig.screen.text();
    EXPECT_EQ(wireOf(rig.target).substr(257, 3), "\xFF\xFF\x02") << bytes;
    EXPECT_EQ(rig.target.announced, 2048) << bytes;
    EXPECT_EQ(wireOf(rig.target).substr(firstData), srecordData(2048)) << bytes;
    EXPECT_TRUE(rig.screen.shows("Downloading complete. 2048 bytes installed.")) << bytes;
  }
}

}  // namespace
}  // namespace hc11::test::robust
