// Blocking between polls: poll() on the keyboard, the serial port and the
// signal pipe, for at most the time to the caller's next deadline.
#pragma once

#include <functional>

#include "platform/platform.h"
#include "platform/posix/console_posix.h"
#include "platform/posix/keyboard_posix.h"
#include "platform/posix/terminal_posix.h"

namespace hc11 {

class PosixWaiter : public Waiter {
 public:
  PosixWaiter(PosixConsole& console, PosixKeyboard& keyboard, PosixTerminal& terminal,
              Clock& clock, std::function<int()> serialFd)
      : console_(console), keyboard_(keyboard), terminal_(terminal), clock_(clock),
        serialFd_(std::move(serialFd)) {}
  void idle(double seconds, unsigned waitOn) override;
  void endIfSignalled() override { endOnSignal(); }

 private:
  void endOnSignal();

  PosixConsole& console_;
  PosixKeyboard& keyboard_;
  PosixTerminal& terminal_;
  Clock& clock_;
  std::function<int()> serialFd_;
  // The target's answers come back within a couple of milliseconds.
  bool quickAnswers_ = true;
};

}  // namespace hc11
