// How long the Windows waiter may block in one call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hc11::win32 {

// Longest single wait: the caller's loop waits again if it must.
constexpr double longestWaitSeconds = 3600.0;
// The serial port cannot be waited on (Wine's WaitCommEvent does not work,
// and the port is read without overlapped I/O), so while it is awaited the
// wait ends after a millisecond for a look at its queue: a character takes
// 8.3 ms at 1200 baud, so an echo is seen well within its time.
constexpr std::uint32_t serialLookMilliseconds = 1;

// Milliseconds to block for a wait of `seconds` (rounded up, so that the
// wait does not end just before the caller's deadline and come back for a
// zero wait).
inline std::uint32_t waitMilliseconds(double seconds, bool lookAtSerial) {
  if (!(seconds > 0)) return 0;
  const double ms = std::ceil(std::min(seconds, longestWaitSeconds) * 1000.0);
  auto wait = static_cast<std::uint32_t>(ms);
  if (lookAtSerial) wait = std::min(wait, serialLookMilliseconds);
  return wait;
}

}  // namespace hc11::win32
