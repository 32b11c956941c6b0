// Turns the bytes a terminal sends for a key press into keys: ordinary keys
// as one character; function and cursor keys, and Alt with a letter, as 0
// and the PC scan code.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace hc11 {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  static constexpr double escapeWait = 0.030;

  // Adds bytes that arrived at time `now`. Bytes keep the time they came
  // at however long they wait to be decoded: ESC and what follows it are
  // one key only when each byte came within `escapeWait` of the one before.
  void feed(std::string_view bytes, double now);
  // The next complete key at time `now`. A lone ESC is given once nothing
  // has followed it for `escapeWait`, once what followed came too late to
  // belong to it, or at once when `final` (no more input can come).
  std::optional<Key> next(double now, bool final = false);
  // When an incomplete sequence must be decided, or nothing.
  std::optional<double> deadline() const;
  bool empty() const { return pending_.empty(); }

 private:
  // How many bytes from the first came each within `escapeWait` of the one
  // before it: the most that can belong to a sequence that starts there.
  std::size_t timelyLength() const;

  std::string pending_;
  std::deque<double> arrivals_;  // one for each byte of pending_
};

// The PC scan code for a complete escape sequence (without the ESC), or 0
// for a sequence no PC key matches.
unsigned char scanCodeFor(std::string_view sequence);
// The PC scan code that Alt with the letter `c` gives (Alt+P is 25, Alt+X
// 45, whatever the case of the letter), or 0 when `c` is not a letter a to z.
unsigned char altLetterScanCode(char c);

}  // namespace hc11
