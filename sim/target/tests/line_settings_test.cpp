/*
 * Builds termios values in memory, with no terminal opened, and checks two separate verdicts on
 * them: whether the line counts as configured, and which flags would alter the bytes.
 */
#include "target/line_settings.h"

#include <gtest/gtest.h>

namespace hc11::sim {
namespace {

termios rawAt(speed_t speed) {
  // Zeroed first because cfmakeraw changes only some bits; it leaves CSTOPB as it finds it, so an
  // indeterminate value could show up as a setting.
  termios t{};
  cfmakeraw(&t);
  cfsetspeed(&t, speed);
  return t;
}

TEST(LineSettings, RawAt1200IsWhatTheBootSequenceNeeds) {
  auto s = readLineSettings(rawAt(B1200));
  EXPECT_EQ(s.baud, 1200u);
  EXPECT_TRUE(s.notRaw.empty());
  EXPECT_TRUE(s.configured());
  EXPECT_EQ(s.describe().substr(0, 15), "1200 baud, raw,");
}

TEST(LineSettings, WrongSpeedOrLineEditingIsNotConfigured) {
  EXPECT_FALSE(readLineSettings(rawAt(B9600)).configured());
  auto cooked = rawAt(B1200);
  // ICANON holds input back until a line ends, so even at 1200 baud this one bit must make
  // configured() false.
  cooked.c_lflag |= ICANON;
  EXPECT_FALSE(readLineSettings(cooked).configured());
}

TEST(LineSettings, NamesEachSettingThatWouldAlterBytes) {
  struct Case {
    tcflag_t termios::*field;
    tcflag_t bit;
    const char* name;
  };
  const Case cases[] = {
      {&termios::c_iflag, ICRNL, "ICRNL"},   {&termios::c_iflag, IXON, "IXON"},
      {&termios::c_iflag, ISTRIP, "ISTRIP"}, {&termios::c_oflag, OPOST, "OPOST"},
      {&termios::c_lflag, ECHO, "ECHO"},     {&termios::c_lflag, ISIG, "ISIG"},
      {&termios::c_cflag, PARENB, "PARENB"}, {&termios::c_cflag, CSTOPB, "CSTOPB"},
  };
  for (const auto& c : cases) {
    auto t = rawAt(B1200);
    t.*c.field |= c.bit;
    auto s = readLineSettings(t);
    // One bit on fresh raw settings must give exactly one name; the ASSERT also keeps notRaw[0]
    // from being read when the list is empty.
    ASSERT_EQ(s.notRaw.size(), 1u) << c.name;
    EXPECT_EQ(s.notRaw[0], c.name);
    EXPECT_NE(s.describe().find(c.name), std::string::npos);
    // These do not stop the boot sequence; they corrupt it, which the
    // host then sees in its echoes.
    EXPECT_TRUE(s.configured()) << c.name;
  }
}

}  // namespace
}  // namespace hc11::sim
