// Blocking between polls: WaitForMultipleObjects on the Ctrl-C event and the
// console input, for at most the time to the caller's next deadline, and
// for a millisecond at a time while the serial port is awaited.
#pragma once

#include <functional>

#include "platform/platform.h"
#include "platform/win32/console_win32.h"
#include "platform/win32/keyboard_win32.h"

namespace hc11 {

class Win32Waiter : public Waiter {
 public:
  Win32Waiter(Win32Console& console, Win32Keyboard& keyboard, std::function<bool()> serialOpen)
      : console_(console), keyboard_(keyboard), serialOpen_(std::move(serialOpen)) {}
  void idle(double seconds, unsigned waitOn) override;
  void endIfSignalled() override { endOnStop(); }

 private:
  static void endOnStop();

  Win32Console& console_;
  Win32Keyboard& keyboard_;
  std::function<bool()> serialOpen_;
};

}  // namespace hc11
