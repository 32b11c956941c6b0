// Keys from the Windows console's key events. The rules work on the event's
// fields as plain numbers, so they build and are tested on any machine; the
// keyboard copies the fields out of KEY_EVENT_RECORD.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace hc11::win32 {

// Virtual-key codes (WinUser.h) the rules look at.
namespace vk {
constexpr std::uint16_t shift = 0x10, control = 0x11, menu = 0x12, pause = 0x13, capital = 0x14,
                        escape = 0x1B, pageUp = 0x21, pageDown = 0x22, end = 0x23, home = 0x24,
                        left = 0x25, up = 0x26, right = 0x27, down = 0x28, insert = 0x2D,
                        del = 0x2E, f1 = 0x70, f10 = 0x79, f11 = 0x7A, f12 = 0x7B;
}  // namespace vk

// Bits of the event's dwControlKeyState (WinCon.h) the rules look at.
namespace controlKey {
constexpr std::uint32_t rightAlt = 0x0001, leftAlt = 0x0002, rightCtrl = 0x0004, leftCtrl = 0x0008;
}  // namespace controlKey

// The fields of a console KEY_EVENT_RECORD that decide the key.
struct KeyEventFields {
  bool keyDown = true;
  std::uint16_t virtualKey = 0;
  std::uint16_t virtualScanCode = 0;
  char16_t unicodeChar = 0;
  std::uint32_t controlKeyState = 0;
};

// The PC scan code of a function or cursor key, by its virtual-key code, or
// 0 for any other key. The virtual-key code decides rather than
// wVirtualScanCode, because the keyboard reports F11 and F12 as 57 and 58,
// while the PC's BIOS gives them as 85 and 86, and the ten keys of the
// cursor block share their scan codes with the keypad's.
constexpr unsigned char scanCodeForVirtualKey(std::uint16_t key) {
  if (key >= vk::f1 && key <= vk::f10) return static_cast<unsigned char>(0x3B + (key - vk::f1));
  switch (key) {
    case vk::f11:
      return 0x85;
    case vk::f12:
      return 0x86;
    case vk::home:
      return 0x47;
    case vk::up:
      return 0x48;
    case vk::pageUp:
      return 0x49;
    case vk::left:
      return 0x4B;
    case vk::right:
      return 0x4D;
    case vk::end:
      return 0x4F;
    case vk::down:
      return 0x50;
    case vk::pageDown:
      return 0x51;
    case vk::insert:
      return 0x52;
    case vk::del:
      return 0x53;
    default:
      return 0;
  }
}

// The byte a typed character stands for: ASCII as itself, anything else by
// its code page 437 glyph (the console delivers UTF-16), or nothing.
inline std::optional<char> byteForCharacter(char16_t c) {
  if (c < 0x80) return static_cast<char>(c);
  for (int byte = 0x80; byte < 0x100; ++byte) {
    if (cp437ToUnicode[static_cast<std::size_t>(byte)] == c) return static_cast<char>(byte);
  }
  return std::nullopt;
}

// The key one event gives, or nothing: key releases, bare Shift, Ctrl, Alt
// and lock keys, and keys the PC keyboard has no code for give nothing.
// Modifiers held with a key are not part of it, as with the escape
// sequences of a POSIX terminal, except Alt with a letter.
inline std::optional<Key> keyFor(const KeyEventFields& e) {
  if (!e.keyDown) return std::nullopt;
  // Alt with a letter is an extended key, as on the PC. Ctrl and Alt
  // together are AltGr on many layouts, which types a character instead.
  const bool alt = (e.controlKeyState & (controlKey::leftAlt | controlKey::rightAlt)) != 0;
  const bool ctrl = (e.controlKeyState & (controlKey::leftCtrl | controlKey::rightCtrl)) != 0;
  if (alt && !ctrl && e.virtualKey >= 'A' && e.virtualKey <= 'Z')
    return Key{'\0', static_cast<char>(altLetterScanCode(static_cast<char>(e.virtualKey)))};
  // ESC by its key, whatever character the keyboard layout puts on it.
  if (e.virtualKey == vk::escape) return Key(1, escKey);
  if (const unsigned char scan = scanCodeForVirtualKey(e.virtualKey);
      scan != 0 && e.unicodeChar == 0)
    return Key{'\0', static_cast<char>(scan)};
  if (e.unicodeChar != 0) {
    if (auto byte = byteForCharacter(e.unicodeChar)) return Key(1, *byte);
  }
  return std::nullopt;
}

}  // namespace hc11::win32
