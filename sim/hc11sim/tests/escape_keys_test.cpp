/*
 * Feeds EscapeKeys one key at a time and gathers what goes to the chip apart from the commands,
 * each compared in order. A key that yields neither leaves no trace in either string.
 */
#include "hc11sim/escape_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hc11::sim {
namespace {

using Action = EscapeKeys::Action;

struct KeysCase {
  const char* name;
  std::string keys;
  std::string sent;      // what reaches the chip
  std::string commands;  // l leave, r reset, in order
};

class EscapeKeysTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(EscapeKeysTest, SplitsKeysIntoTheChipsAndTheCommands) {
  EscapeKeys keys;
  std::string sent, commands;
  for (const char c : GetParam().keys) {
    const auto r = keys.feed(static_cast<std::uint8_t>(c));
    if (r.action == Action::send) sent += static_cast<char>(r.byte);
    if (r.action == Action::leave) commands += 'l';
    if (r.action == Action::reset) commands += 'r';
  }
  EXPECT_EQ(sent, GetParam().sent);
  EXPECT_EQ(commands, GetParam().commands);
}

// 1D is Ctrl-]. A hex escape in a literal takes in all hex digits after it, so a case with a key
// from a to f or a digit behind \x1d needs the literal split in two.
INSTANTIATE_TEST_SUITE_P(
    Keys, EscapeKeysTest,
    ::testing::Values(KeysCase{"plainKeysAndCtrlC", "ab\x03q\r", "ab\x03q\r", ""},
                      KeysCase{"leave", "a\x1dq", "a", "l"},
                      KeysCase{"leaveInCapitalsOrWithX", "\x1dQ\x1dx", "", "ll"},
                      KeysCase{"reset", "\x1dr", "", "r"},
                      KeysCase{"escapeTwiceSendsOne", "\x1d\x1dq", "\x1dq", ""},
                      KeysCase{"otherKeyAfterEscapeIsDropped", "\x1dzq", "q", ""}),
    [](const ::testing::TestParamInfo<KeysCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hc11::sim
