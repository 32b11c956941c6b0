// Terminal key sequences become the PC's key codes.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

namespace hc11::test {
namespace {

std::vector<Key> decode(const std::string& bytes, double later = 1.0) {
  KeyDecoder d;
  d.feed(bytes, 0.0);
  std::vector<Key> keys;
  while (auto k = d.next(0.0)) keys.push_back(*k);
  while (auto k = d.next(later)) keys.push_back(*k);
  return keys;
}

Key ext(unsigned char scan) { return Key{'\0', static_cast<char>(scan)}; }
const Key esc(1, escKey);

TEST(KeyDecoder, SequencesAndPlainKeys) {
  const std::vector<std::pair<std::string, std::vector<Key>>> cases{
      {"p", {"p"}},
      {"\r", {"\r"}},
      {"\x1bOP", {ext(0x3B)}},    // F1
      {"\x1b[15~", {ext(0x3F)}},  // F5
      {"\x1b[24~", {ext(0x86)}},  // F12
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {ext(0x48), ext(0x50), ext(0x4D), ext(0x4B)}},
      {"\x1b[1;5A", {ext(0x48)}},  // Ctrl-Up is still Up
      {"\x1b[3~", {ext(0x53)}},    // Delete
      {"\x1b[200~", {ext(0)}},     // a sequence no PC key matches
      {"\x1bx", {ext(0x2D)}},      // Alt+X
      {"\x1bP", {ext(0x19)}},      // Alt+P, also with Shift
      {"\x1bO", {ext(0x18)}},      // Alt+O once no sequence follows
      {"\x1b"
       "1",
       {esc, "1"}},                      // a digit is not Alt+digit
      {"\x1b\x1b[A", {esc, ext(0x48)}},  // ESC ESC starts anew
      {"\x1b", {esc}},                   // lone ESC after its short wait
      {"\x1b[", {esc, "["}},             // an unfinished sequence times out
  };
  for (const auto& [bytes, keys] : cases) EXPECT_EQ(decode(bytes), keys) << bytes.substr(1);
}

TEST(KeyDecoder, AltWithEachLetterGivesThePcScanCodeOfItsKey) {
  // The PC numbers its letter keys row by row across the keyboard.
  for (const auto& [row, first] : std::vector<std::pair<std::string, int>>{
           {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}}) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto code = static_cast<unsigned char>(first + static_cast<int>(i));
      EXPECT_EQ(decode(std::string("\x1b") + row[i]), std::vector<Key>{ext(code)}) << row[i];
      EXPECT_EQ(decode(std::string("\x1b") + static_cast<char>(row[i] - 'a' + 'A')),
                std::vector<Key>{ext(code)})
          << row[i];
    }
  }
}

TEST(KeyDecoder, LoneEscWaitsBrieflyForTheRest) {
  KeyDecoder d;
  d.feed("\x1b", 10.0);
  EXPECT_FALSE(d.next(10.01));
  ASSERT_TRUE(d.deadline());
  EXPECT_DOUBLE_EQ(*d.deadline(), 10.0 + KeyDecoder::escapeWait);
  d.feed("[A", 10.02);  // the rest arrives in a second read
  EXPECT_EQ(d.next(10.02), ext(0x48));
  EXPECT_FALSE(d.deadline());
}

TEST(KeyDecoder, EndOfInputDecidesAtOnce) {
  KeyDecoder d;
  d.feed("\x1b", 0.0);
  EXPECT_EQ(d.next(0.0, true), esc);
}

}  // namespace
}  // namespace hc11::test
