// When the board's reset is pressed for the operator: a settle time after
// the host has opened the port and set it up.
#pragma once

#include <optional>

#include "target/fault_plan.h"

namespace hc11::sim {

// Decides when the board's reset button is pressed on the host's behalf.
//
// An operator presses reset once the host program has opened the port and
// is listening. The trigger stands in for that: it is armed at start and
// whenever the host closes the port, and fires a short settle time after
// the port is open and set to 1200 baud raw. The settle time is restarted
// by every further termios change or input flush, so a host that configures
// and then flushes does not throw the sign of life away. Moving the line
// into 1200 raw from a cooked (line-editing) setting also arms it, as a
// host reconfiguring the port has started over. A raw line that only
// changes speed and comes back to 1200 does not: that is a host going to
// 9600 for the data and back again (a fall-back), in the middle of an
// installation that a reset would lose.
class ResetTrigger {
 public:
  enum class Line {
    boot,        // 1200 baud, raw: what the boot ROM needs
    otherSpeed,  // raw at another speed
    cooked,      // line editing on: not set up for a target
  };

  explicit ResetTrigger(Micros settle) : settle_(settle) {}

  void hostOpened(Micros now);
  void hostClosed();
  // A look at the line settings; `changed` when they differ from the
  // previous look.
  void lineSeen(Line line, bool changed, Micros now);
  // The same, with `configured` for Line::boot and a cooked line otherwise.
  void lineSeen(bool configured, bool changed, Micros now) {
    lineSeen(configured ? Line::boot : Line::cooked, changed, now);
  }
  void flushSeen(Micros now);

  bool armed() const { return armed_; }
  bool attached() const { return attached_; }
  std::optional<Micros> deadline() const { return due_; }
  // True once when the reset is due; disarms.
  bool fire(Micros now);

 private:
  void schedule(Micros now);

  Micros settle_;
  bool armed_ = true;
  bool attached_ = false;
  bool configured_ = false;
  bool cooked_ = true;  // since the line was last at the boot settings
  std::optional<Micros> due_;
};

}  // namespace hc11::sim
