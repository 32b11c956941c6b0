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

TEST(KeyDecoder, ALoneEscIsHeldAboutThirtyMilliseconds) {
  KeyDecoder d;
  d.feed("\x1b", 10.0);
  EXPECT_FALSE(d.next(10.0));
  EXPECT_FALSE(d.next(10.025)) << "decided before the rest of a sequence could come";
  EXPECT_EQ(d.next(10.035), esc) << "held far longer than a terminal needs to send a sequence";
}

// Bytes keep the time they came at. ESC and what follows are one key only
// when they came within the decoder's window, whether each byte is decoded
// as soon as it comes or all of them are read together much later (keys
// typed while the program was busy).
TEST(KeyDecoder, BytesBelongToAnEscOnlyWhenTheyCameWithinItsWindow) {
  struct Chunk {
    std::string bytes;
    double at;
  };
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<Key> keys;
  } cases[] = {
      {"ESC, p a second later", {{"\x1b", 0}, {"p", 1.0}}, {esc, "p"}},
      {"ESC, p 31 ms later", {{"\x1b", 0}, {"p", 0.031}}, {esc, "p"}},
      {"ESC p in one write", {{"\x1bp", 0}}, {ext(0x19)}},
      {"ESC, p 20 ms later", {{"\x1b", 0}, {"p", 0.020}}, {ext(0x19)}},
      {"ESC, then [A a second later", {{"\x1b", 0}, {"[A", 1.0}}, {esc, "[", "A"}},
      {"ESC [ at once, A a second later", {{"\x1b[", 0}, {"A", 1.0}}, {esc, "[", "A"}},
      {"a cursor key split across two reads", {{"\x1b[", 0}, {"A", 0.001}}, {ext(0x48)}},
      {"a cursor key in one write", {{"\x1b[1;5A", 0}}, {ext(0x48)}},
      {"ESC O, P a second later", {{"\x1bO", 0}, {"P", 1.0}}, {ext(0x18), "P"}},
      {"ESC, then Alt+X a second later", {{"\x1b", 0}, {"\x1bx", 1.0}}, {esc, ext(0x2D)}},
      {"ESC, ESC a second later, x at once",
       {{"\x1b", 0}, {"\x1b", 1.0}, {"x", 1.001}},
       {esc, ext(0x2D)}},
      {"p, then ESC and x a second apart", {{"p\x1b", 0}, {"x", 1.0}}, {"p", esc, "x"}},
  };
  for (const auto& c : cases) {
    // Typed ahead: every byte has come before the first is decoded.
    KeyDecoder ahead;
    for (const Chunk& chunk : c.chunks) ahead.feed(chunk.bytes, chunk.at);
    std::vector<Key> keys;
    const double later = c.chunks.back().at + 5.0;
    while (auto k = ahead.next(later)) keys.push_back(*k);
    EXPECT_EQ(keys, c.keys) << c.name << ", read together later";
    EXPECT_TRUE(ahead.empty()) << c.name;
    // As they come: decoded at each arrival, and once more after the last.
    KeyDecoder live;
    keys.clear();
    for (const Chunk& chunk : c.chunks) {
      while (auto k = live.next(chunk.at)) keys.push_back(*k);
      live.feed(chunk.bytes, chunk.at);
      while (auto k = live.next(chunk.at)) keys.push_back(*k);
    }
    while (auto k = live.next(later)) keys.push_back(*k);
    EXPECT_EQ(keys, c.keys) << c.name << ", read as they came";
  }
}

TEST(KeyDecoder, EndOfInputDecidesAtOnce) {
  KeyDecoder d;
  d.feed("\x1b", 0.0);
  EXPECT_EQ(d.next(0.0, true), esc);
}

}  // namespace
}  // namespace hc11::test
