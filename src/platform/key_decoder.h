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

  // Adds bytes that arrived at time `now`.
  void feed(std::string_view bytes, double now);
  // The next complete key at time `now`. A lone ESC is given once nothing
  // has followed it for `escapeWait`, or at once when `final` (no more input
  // can come).
  std::optional<Key> next(double now, bool final = false);
  // When an incomplete sequence must be decided, or nothing.
  std::optional<double> deadline() const;
  bool empty() const { return pending_.empty(); }

 private:
  std::string pending_;
  double lastArrival_ = 0;
};

// The PC scan code for a complete escape sequence (without the ESC), or 0
// for a sequence no PC key matches.
unsigned char scanCodeFor(std::string_view sequence);
// The PC scan code that Alt with the letter `c` gives (Alt+P is 25, Alt+X
// 45, whatever the case of the letter), or 0 when `c` is not a letter a to z.
unsigned char altLetterScanCode(char c);

}  // namespace hc11
