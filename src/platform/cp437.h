// Code page 437 glyphs for the console: what a byte looks like on the
// screen, whatever its value.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace hc11 {

extern const std::array<char32_t, 256> cp437ToUnicode;

// The bytes that draw one cell: one to three, padded to four so that a copy
// of the whole record is a single move.
struct Glyph {
  char bytes[4];
  unsigned char size;
  std::string_view text() const { return {bytes, size}; }
};

// For every byte, the UTF-8 text of its glyph; never a control character.
extern const std::array<Glyph, 256> utf8Glyphs;
// For every byte, what a terminal that cannot show UTF-8 gets: printable
// ASCII as itself, "." for every other byte.
extern const std::array<Glyph, 256> asciiStandIns;

// The UTF-8 text of the glyph for `byte`; never a control character.
std::string utf8Glyph(unsigned char byte);

// For a terminal that cannot show UTF-8: printable ASCII as itself, "." for
// every other byte.
char asciiStandIn(unsigned char byte);

}  // namespace hc11
