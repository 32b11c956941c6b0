#include "platform/win32/waiter_win32.h"

#include "platform/win32/session_win32.h"
#include "platform/win32/wait_time.h"

namespace hc11 {

void Win32Waiter::endOnStop() {
  if (!Win32Session::stopRequested()) return;
  // 130 as a POSIX shell reports a program ended by SIGINT.
  throw ProgramEnd{
      130, Win32Session::stoppedByBreak() ? "Stopped by Ctrl-Break." : "Stopped by Ctrl-C."};
}

void Win32Waiter::idle(double seconds, unsigned waitOn) {
  endOnStop();
  if (seconds <= 0) return;
  console_.flush();
  HANDLE handles[2];
  DWORD count = 0;
  if (HANDLE stop = Win32Session::stopEvent(); stop != nullptr) handles[count++] = stop;
  const bool wantKeys = (waitOn & keys) != 0;
  // Keys read in one go from the console are handed out one per poll.
  if (wantKeys && keyboard_.keyWaiting()) return;
  if (HANDLE in = keyboard_.waitHandle(); wantKeys && in != nullptr) handles[count++] = in;
  const DWORD ms = win32::waitMilliseconds(seconds, (waitOn & serialInput) != 0 && serialOpen_());
  if (count == 0)
    Sleep(ms);
  else
    WaitForMultipleObjects(count, handles, FALSE, ms);
  endOnStop();
}

}  // namespace hc11
