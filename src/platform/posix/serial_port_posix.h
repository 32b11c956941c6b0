// SerialPort on a POSIX terminal device (Linux; macOS has the same calls but
// the Linux-only driver queries).
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/posix/uucp_lock.h"
#include "platform/serial_receive.h"

namespace hc11 {

// The device behind COM1 or COM2: $HC11_COM1 or $HC11_COM2 when set and not
// empty, else /dev/ttyS0 or /dev/ttyS1. Empty for any other port number.
std::string serialDevicePath(int portNumber);

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort() = default;
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  // Also fails with 55 when this object already has a port open, or when
  // the device is the program's own terminal.
  void open(int portNumber) override;
  // Fails with 57 when the device has gone or takes no byte for 2 s, and
  // with 52 when the port is not open.
  void writeByte(std::uint8_t byte) override;
  // Gathers what the device holds into the receive queue first, unless the
  // look just before (with no wait since) left bytes or a failure queued:
  // that look answers. A pending receive failure (a hang-up too) counts as 1
  // when the queue is empty, so that the caller reads and meets it.
  int waitingCount() override;
  // Fewer than n bytes when fewer are waiting; never blocks. 52 when the
  // port is not open.
  std::string readWaiting(int n) override;
  // Waits for the transmit side as close() does, then applies the rate with
  // TCSADRAIN and reads it back.
  int setRate(int baud) override;
  void close() override;
  bool isOpen() const override { return fd_ >= 0; }
  std::string devicePath(int portNumber) const override { return serialDevicePath(portNumber); }

  // The open descriptor, -1 when closed: the waiter blocks on it.
  int fd() const { return fd_; }
  // Told by the waiter after each wait: time has passed, so the next count
  // looks at the device again; `readable` when poll() reported the
  // descriptor readable (or hung up), so that look is a read straight away.
  void afterWait(bool readable);

 private:
  void configure();
  void setModemLines();
  void gather();
  void noteCounters();
  bool readCounters(DriverCounters& totals);
  void drainOutput();
  void restoreLatency();
  void release();
  [[noreturn]] void failOpen(ErrorCode code, const std::string& detail, std::string advice = {});
  [[noreturn]] void failOpenErrno(int error);
  // "COM1 (/dev/ttyUSB0)": the port as every message names it.
  std::string portText() const;
  std::string where(const char* action) const;
  // What to do when the device has gone, naming the port.
  std::string goneAdvice() const;
  // What to do when another program has the port; `holder` names it when
  // known.
  std::string busyAdvice(const std::string& holder) const;
  // What to do when this user may not open the device: its owner, group
  // and mode, and the group to join.
  std::string accessAdvice() const;

  int fd_ = -1;
  int portNumber_ = 0;
  std::string path_;
  // Where a receive failure happened, made once: every read names it.
  std::string readingPlace_;
  bool locked_ = false;
  bool exclusive_ = false;
  // The device's settings from before the open, put back at the close.
  termios before_{};
  bool haveBefore_ = false;
  // ASYNC_LOW_LATENCY was off and this open turned it on.
  bool lowLatencySet_ = false;
  // The UART reported as PORT_UNKNOWN: an I/O error while setting it up then
  // means that no UART is there.
  bool noUart_ = false;
  bool haveCounters_ = false;
  // The last look took everything the driver held, and nothing has waited
  // since: what it queued is the count.
  bool lookCurrent_ = false;
  // The waiter's poll reported the descriptor readable since the last look.
  bool pollSaidReadable_ = false;
  DriverCounters counterBase_{};
  SerialReceiveQueue receive_;
  UucpLock lock_;
};

}  // namespace hc11
