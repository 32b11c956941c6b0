// What the Windows error numbers and line-error flags mean to the installer.
// The numbers are those of WinError.h and WinBase.h, spelled out so that the
// tables build and are tested on any machine; the .cpp files that include
// windows.h check them against it.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/serial_receive.h"

namespace hc11::win32 {

namespace winerror {
constexpr std::uint32_t fileNotFound = 2, pathNotFound = 3, accessDenied = 5, invalidHandle = 6,
                        sharingViolation = 32, notSupported = 50, invalidName = 123,
                        badNetPath = 53;
}  // namespace winerror

// A failed open or read of a file in the directory.
constexpr ErrorCode fileErrorCode(std::uint32_t error) {
  switch (error) {
    case winerror::fileNotFound:
      return 53;
    case winerror::pathNotFound:
      return 76;
    case winerror::accessDenied:
      return 70;
    // Another program holds the file open without sharing it: as refused
    // as a file without read permission.
    case winerror::sharingViolation:
      return 70;
    default:
      return 75;
  }
}

// A failed CreateFile of a COM port. The serial driver answers a port that
// another program holds with ERROR_ACCESS_DENIED, so 70 names that case too.
constexpr ErrorCode serialOpenErrorCode(std::uint32_t error) {
  switch (error) {
    case winerror::fileNotFound:
    case winerror::pathNotFound:
    case winerror::invalidName:
    case winerror::badNetPath:
      return 68;
    case winerror::accessDenied:
      return 70;
    case winerror::sharingViolation:
      return 55;
    default:
      return 57;
  }
}

// Modem-line calls fail this way on ports without modem lines (Wine on a
// pseudo-terminal); that is not a failure of the port.
constexpr bool noModemLines(std::uint32_t error) { return error == winerror::notSupported; }

// ClearCommError's flags (WinBase.h CE_*).
namespace commerror {
constexpr std::uint32_t rxOver = 0x0001, overrun = 0x0002, rxParity = 0x0004, frame = 0x0008,
                        lineBreak = 0x0010;
}  // namespace commerror

// Adds what one ClearCommError call reported to the totals since the open.
// Windows says only which faults happened since the last call, not how
// often, so each flag counts once per call: faults in the same poll are one
// failure, as the receive queue latches them anyway.
constexpr void addCommErrors(DriverCounters& totals, std::uint32_t errors) {
  if ((errors & (commerror::frame | commerror::rxParity | commerror::lineBreak)) != 0)
    ++totals.lineFaults;
  if ((errors & commerror::overrun) != 0) ++totals.overruns;
  if ((errors & commerror::rxOver) != 0) ++totals.bufferOverruns;
}

}  // namespace hc11::win32
