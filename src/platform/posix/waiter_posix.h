// Blocking between polls: poll() on the keyboard, the serial port and the
// signal pipe, for at most the time to the caller's next deadline.
#pragma once

#include "platform/platform.h"
#include "platform/posix/console_posix.h"
#include "platform/posix/keyboard_posix.h"
#include "platform/posix/serial_port_posix.h"
#include "platform/posix/terminal_posix.h"

namespace hc11 {

class PosixWaiter : public Waiter {
 public:
  // The port is watched while it is open, and told after each wait whether
  // poll() found it readable.
  PosixWaiter(PosixConsole& console, PosixKeyboard& keyboard, PosixTerminal& terminal, Clock& clock,
              PosixSerialPort& serial)
      : console_(console),
        keyboard_(keyboard),
        terminal_(terminal),
        clock_(clock),
        serial_(serial) {}
  void idle(double seconds, unsigned waitOn) override;
  void endIfSignalled() override { endOnSignal(); }

 private:
  void endOnSignal();

  PosixConsole& console_;
  PosixKeyboard& keyboard_;
  PosixTerminal& terminal_;
  Clock& clock_;
  PosixSerialPort& serial_;
  // The target's answers come back within a couple of milliseconds.
  bool quickAnswers_ = true;
  // When the waiter last drew the screen, on the clock.
  double lastDrawn_ = -1e9;
};

}  // namespace hc11
