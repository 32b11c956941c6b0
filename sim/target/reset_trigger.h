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
// into 1200 raw from some other setting also arms it, as a host
// reconfiguring the port has started over.
class ResetTrigger {
 public:
  explicit ResetTrigger(Micros settle) : settle_(settle) {}

  void hostOpened(Micros now);
  void hostClosed();
  // A look at the line settings; `changed` when they differ from the
  // previous look.
  void lineSeen(bool configured, bool changed, Micros now);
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
  std::optional<Micros> due_;
};

}  // namespace hc11::sim
