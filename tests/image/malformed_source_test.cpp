// Whatever LATEST.S19 holds, both programs end with a report and never
// crash or hang.
#include <gtest/gtest.h>

#include <random>

#include "support/run_fixture.h"

namespace hc11::test {
namespace {

std::string randomSource(std::mt19937& rng) {
  static const std::string alphabet = "S0123456789ABCDEFGabcdefz \r\n\r\n\r\n\x1A";
  std::uniform_int_distribution<int> length(0, 600), pick(0, static_cast<int>(alphabet.size()));
  std::string text;
  for (int n = length(rng); n > 0; --n) {
    const int i = pick(rng);
    text += i == static_cast<int>(alphabet.size()) ? '\0' : alphabet[static_cast<std::size_t>(i)];
  }
  // Most files should get past the scan, so give many of them an S9 line.
  if (rng() % 2) text += "\r\nS9\r\n";
  return text;
}

TEST(MalformedSource, EveryRunEndsWithAStatus) {
  std::mt19937 rng(20261222);
  for (int i = 0; i < 400; ++i) {
    const TargetProfile& profile = i % 2 ? tormidProfile : kavlenProfile;
    ProgramRun run(profile);
    const std::string source = randomSource(rng);
    run.dir.write("LATEST.S19", source);
    run.dir.write(std::string(profile.envoyFileName), "");
    run.keyAt("Press [ESC] if you do not want to proceed", "s");
    run.escAt("Press [ESC] to return to editor.");
    run.keyAt("Hit any key to return to system", "x");
    run.keyAt("Press [ESC] to retry", "n");
    int status = -1;
    ASSERT_NO_THROW(status = run.start()) << "case " << i;
    EXPECT_TRUE(status == exitInstalled || status == exitFailure)
        << "case " << i << " status " << status;
    EXPECT_FALSE(run.target.isOpen()) << "case " << i;
    if (status == exitInstalled) {
      // Every byte sent is one the file holds as a hexadecimal piece.
      EXPECT_LE(run.target.eeprom.size(), profile.capacity);
    }
  }
}

}  // namespace
}  // namespace hc11::test
