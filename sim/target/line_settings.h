// The host's line settings (speed, raw mode) as read back from the
// pseudo-terminal.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace hc11::sim {

// What the host has set on its side of the line, read back from the
// pseudo-terminal's termios.
struct LineSettings {
  unsigned baud = 0;  // 0 when the speed has no standard number
  bool canonical = false;
  unsigned vmin = 0;
  unsigned vtime = 0;
  // Settings a raw 8-bit serial link must not have (what cfmakeraw
  // clears, plus flow control). Each alters bytes on their way.
  std::vector<std::string> notRaw;

  // Enough for the boot sequence: 1200 baud and no line editing.
  bool configured() const { return baud == 1200 && !canonical; }
  std::string describe() const;

  bool operator==(const LineSettings&) const = default;
};

LineSettings readLineSettings(const termios& t);
unsigned baudFromSpeed(speed_t speed);

}  // namespace hc11::sim
