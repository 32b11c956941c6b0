// Code page 437 glyphs for the console: what a byte looks like on the
// screen, whatever its value.
#pragma once

#include <array>
#include <string>

namespace hc11 {

extern const std::array<char32_t, 256> cp437ToUnicode;

// The UTF-8 text of the glyph for `byte`; never a control character.
std::string utf8Glyph(unsigned char byte);

// For a terminal that cannot show UTF-8: printable ASCII as itself, "." for
// every other byte.
char asciiStandIn(unsigned char byte);

}  // namespace hc11
