// The program's hold on the console while it runs: the keyboard mode, the
// Ctrl-C handler and the timer resolution, all put back on every way out.
#pragma once

#include "platform/win32/windows_api.h"

namespace hc11 {

class Win32Session {
 public:
  Win32Session();
  ~Win32Session();
  Win32Session(const Win32Session&) = delete;
  Win32Session& operator=(const Win32Session&) = delete;

  // Puts the console's input mode and colours back (also done by the
  // destructor, and by the handler when a second Ctrl-C ends a stuck run).
  static void restore();
  // True once Ctrl-C or Ctrl-Break has asked the run to end.
  static bool stopRequested();
  // True when that was Ctrl-Break.
  static bool stoppedByBreak();
  // An event set when a stop comes, for the waiter to wait on.
  static HANDLE stopEvent();
  // The console control handler: Windows calls it on a thread of its own
  // for Ctrl-C, Ctrl-Break and the closing of the console. True when the
  // event is handled here.
  static bool handleControl(DWORD type);
};

}  // namespace hc11
