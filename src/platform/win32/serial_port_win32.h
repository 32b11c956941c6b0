// SerialPort on a Windows COM port (or what Wine maps to one).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/serial_receive.h"
#include "platform/win32/windows_api.h"

namespace hc11 {

// The device behind COM1 or COM2: %HC11_COM1% or %HC11_COM2% when set and
// not empty (COM9 or \\.\COM9), else \\.\COM1 or \\.\COM2. Empty for any
// other port number.
std::string serialDevicePath(int portNumber);

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort() = default;
  ~Win32SerialPort() override;
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  // Also fails with 55 when this object already has a port open.
  void open(int portNumber) override;
  // Fails with 57 when the device has gone or takes no byte for 2 s, and
  // with 52 when the port is not open.
  void writeByte(std::uint8_t byte) override;
  // Gathers what the driver holds into the receive queue first; a pending
  // receive failure counts as 1 when the queue is empty, so that the caller
  // reads and meets it.
  int waitingCount() override;
  // Fewer than n bytes when fewer are waiting; never blocks. 52 when the
  // port is not open.
  std::string readWaiting(int n) override;
  // Waits for the transmit side as close() does, then applies the rate and
  // reads it back.
  int setRate(int baud) override;
  void close() override;
  bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  std::string devicePath(int portNumber) const override { return serialDevicePath(portNumber); }

 private:
  void configure();
  void gather();
  void drainOutput();
  void release();
  [[noreturn]] void failOpen(ErrorCode code, const std::string& detail);
  std::string where(const char* action) const;
  // What to do when the device has gone, naming the port.
  std::string goneAdvice() const;

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  int portNumber_ = 0;
  std::string path_;
  DriverCounters totals_{};
  SerialReceiveQueue receive_;
};

}  // namespace hc11
