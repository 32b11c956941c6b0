// Keys from Windows console key events: the rules on the event's fields, as
// the keyboard applies them to what ReadConsoleInputW returns.
#include "platform/win32/key_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace hc11::win32 {
namespace {

// Table-driven checks of the rules that turn one console key event into a PC key. Each row pairs
// an event with the key it must give, or with nullopt when it must give none, and the
// parameterised test passes the row's event through keyFor. A separate loop takes the upper half
// of the code page table back through byteForCharacter, so both directions of the character
// mapping must agree.
struct KeyCase {
  const char* what;
  KeyEventFields event;
  std::optional<Key> key;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of KeyCase;
// without it a failure would dump the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

// An extended key is two characters, a NUL and then the scan code, so F1 is 00 3B. The cast is
// needed because codes such as 0x85 do not fit a signed char without narrowing.
Key scan(unsigned char code) { return Key{'\0', static_cast<char>(code)}; }

// Virtual-key codes only these cases use.
constexpr std::uint16_t vkA = 0x41, vkReturn = 0x0D, vkNumpad7 = 0x67, vkLeftWindows = 0x5B;

// The event fields are key down, virtual-key code, scan code, character and, on the Alt rows, the
// control key state. Alt decides between the last two results: with P it gives scan code 19
// although the event carries a 'p', while with Ctrl as well, or with a digit, the character wins.
const KeyCase keyCases[] = {
    {"a letter", {true, vkA, 0x1E, u'a'}, Key("a")},
    {"Enter is CR", {true, vkReturn, 0x1C, u'\r'}, Key("\r")},
    {"Ctrl-C as a key is its control code", {true, 0x43, 0x2E, 0x03}, Key("\x03")},
    {"ESC", {true, vk::escape, 0x01, 0x1B}, Key(1, escKey)},
    // Some layouts and remote consoles give ESC no character.
    {"ESC without a character", {true, vk::escape, 0x01, 0}, Key(1, escKey)},
    {"F1", {true, vk::f1, 0x3B, 0}, scan(0x3B)},
    {"F10", {true, vk::f10, 0x44, 0}, scan(0x44)},
    // The keyboard's scan codes for F11 and F12 are 57 and 58; the PC's
    // BIOS reports 85 and 86.
    {"F11", {true, vk::f11, 0x57, 0}, scan(0x85)},
    {"F12", {true, vk::f12, 0x58, 0}, scan(0x86)},
    {"up", {true, vk::up, 0x48, 0}, scan(0x48)},
    {"down", {true, vk::down, 0x50, 0}, scan(0x50)},
    {"left", {true, vk::left, 0x4B, 0}, scan(0x4B)},
    {"right", {true, vk::right, 0x4D, 0}, scan(0x4D)},
    {"Home", {true, vk::home, 0x47, 0}, scan(0x47)},
    {"End", {true, vk::end, 0x4F, 0}, scan(0x4F)},
    {"Page Up", {true, vk::pageUp, 0x49, 0}, scan(0x49)},
    {"Page Down", {true, vk::pageDown, 0x51, 0}, scan(0x51)},
    {"Insert", {true, vk::insert, 0x52, 0}, scan(0x52)},
    {"Delete", {true, vk::del, 0x53, 0}, scan(0x53)},
    {"F11 by its key whatever scan code comes with it", {true, vk::f11, 0x00, 0}, scan(0x85)},
    {"keypad 7 with Num Lock is the digit", {true, vkNumpad7, 0x47, u'7'}, Key("7")},
    {"keypad 7 without Num Lock is Home", {true, vk::home, 0x47, 0}, scan(0x47)},
    {"a letter with a code page 437 glyph", {true, 0xDE, 0x28, u'\u00E9'}, Key("\x82")},
    {"a character code page 437 has not", {true, 0x45, 0x12, u'\u20AC'}, std::nullopt},
    {"a key released", {false, vkA, 0x1E, u'a'}, std::nullopt},
    {"ESC released", {false, vk::escape, 0x01, 0x1B}, std::nullopt},
    {"F1 released", {false, vk::f1, 0x3B, 0}, std::nullopt},
    {"Shift alone", {true, vk::shift, 0x2A, 0}, std::nullopt},
    {"Ctrl alone", {true, vk::control, 0x1D, 0}, std::nullopt},
    {"Alt alone", {true, vk::menu, 0x38, 0}, std::nullopt},
    {"Caps Lock", {true, vk::capital, 0x3A, 0}, std::nullopt},
    {"the Windows key", {true, vkLeftWindows, 0x5B, 0}, std::nullopt},
    {"Pause, which the PC gives no code", {true, vk::pause, 0x45, 0}, std::nullopt},
    {"Alt+P is an extended key", {true, 0x50, 0x19, u'p', controlKey::leftAlt}, scan(0x19)},
    {"Alt+X with the right Alt", {true, 0x58, 0x2D, u'x', controlKey::rightAlt}, scan(0x2D)},
    {"AltGr (Ctrl and Alt) types its character",
     {true, 0x51, 0x10, u'@', controlKey::rightAlt | controlKey::leftCtrl},
     Key("@")},
    {"Alt with a digit is the digit", {true, 0x31, 0x02, u'1', controlKey::leftAlt}, Key("1")},
};

class ConsoleKeyEvent : public testing::TestWithParam<KeyCase> {};

// Both sides are optional, so a row expecting nullopt fails even if keyFor returns an empty key.
TEST_P(ConsoleKeyEvent, GivesThePcKey) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(keyFor(c.event), c.key) << c.what;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// two labels must not differ in punctuation alone. "F1 released" becomes F1_released.
INSTANTIATE_TEST_SUITE_P(Keys, ConsoleKeyEvent, testing::ValuesIn(keyCases),
                         [](const testing::TestParamInfo<KeyCase>& param) {
                           std::string name;
                           for (const char* p = param.param.what; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The round trip holds only while the 128 upper glyphs are distinct, since a glyph shared by two
// bytes could give back just one of them.
TEST(ConsoleCharacter, EveryGlyphAboveAsciiGivesItsByteBack) {
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const char16_t glyph = static_cast<char16_t>(cp437ToUnicode[static_cast<std::size_t>(byte)]);
    // Narrowing the expected byte to char lets 0x82 match even where char is signed and holds
    // -126.
    EXPECT_EQ(byteForCharacter(glyph), static_cast<char>(byte)) << "byte " << byte;
  }
}

}  // namespace
}  // namespace hc11::win32
