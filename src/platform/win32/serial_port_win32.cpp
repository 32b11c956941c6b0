#include "platform/win32/serial_port_win32.h"

#include <chrono>
#include <cstdlib>

#include "platform/win32/device_names.h"
#include "platform/win32/error_codes.h"

namespace hc11 {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One character at 1200 baud 8N1: start, 8 data, stop bits.
constexpr auto characterTime = std::chrono::microseconds(10'000'000 / 1200);
// A 1200-baud line takes a byte within milliseconds; a transmit queue that
// stays full this long belongs to an adapter that has stopped.
constexpr DWORD writeTimeoutMs = 2000;
// Reads per gather: far more than the line can deliver between two polls,
// and a bound should a device ever deliver without end.
constexpr int maxReadsPerGather = 64;
// The driver's queues; the receive side holds far more than the 512 bytes
// of our own queue, so that an overflow shows as ours (69) whichever fills.
constexpr DWORD driverQueueSize = 4096;

}  // namespace

std::string serialDevicePath(int portNumber) {
  if (portNumber != 1 && portNumber != 2) return {};
  return win32::comDevicePath(portNumber, std::getenv(portVariable(portNumber).c_str()));
}

Win32SerialPort::~Win32SerialPort() { close(); }

std::string Win32SerialPort::where(const char* action) const {
  return std::string(action) + " " + portText(portNumber_, path_);
}

std::string Win32SerialPort::goneAdvice() const { return portGoneAdvice(portNumber_, path_); }

void Win32SerialPort::failOpen(ErrorCode code, const std::string& detail) {
  std::string place = where("opening");
  release();
  throw PlatformFailure{code, std::move(place), detail};
}

void Win32SerialPort::open(int portNumber) {
  if (isOpen()) throw PlatformFailure{55, where("opening"), "the port is already open"};
  portNumber_ = portNumber;
  path_ = serialDevicePath(portNumber);
  if (path_.empty()) {
    throw PlatformFailure{68, "opening COM" + std::to_string(portNumber),
                          "only COM1 and COM2 exist"};
  }
  // No sharing: a COM port is one program's at a time.
  handle_ = CreateFileW(win32::widen(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    failOpen(win32::serialOpenErrorCode(error), win32::errorText(error));
  }
  DCB probe{};
  probe.DCBlength = sizeof probe;
  if (GetFileType(handle_) != FILE_TYPE_CHAR || GetCommState(handle_, &probe) == 0)
    failOpen(68, "not a serial port");

  SetupComm(handle_, driverQueueSize, driverQueueSize);  // a hint the driver may ignore
  configure();

  // Discards what the port holds, empties both queues and the fault flags.
  PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  DWORD errors = 0;
  ClearCommError(handle_, &errors, nullptr);
  receive_.clear();
  totals_ = {};
}

void Win32SerialPort::configure() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(handle_, &dcb) == 0) failOpen(57, win32::errorText(GetLastError()));
  dcb.BaudRate = CBR_1200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  // No handshake: DTR on and RTS off for the whole run, no line gates the
  // sending, nothing is taken as XON or XOFF.
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  // Received bytes exactly as they came: no replacement of damaged ones, no
  // NULs dropped, and a line fault stops nothing (it is seen through
  // ClearCommError and raised by the receive queue).
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (SetCommState(handle_, &dcb) == 0)
    failOpen(57, "1200 baud 8N1 not accepted: " + win32::errorText(GetLastError()));

  // A driver may take the call and keep some of its old settings; only a
  // read-back shows whether the line runs as it must.
  DCB actual{};
  actual.DCBlength = sizeof actual;
  if (GetCommState(handle_, &actual) == 0) failOpen(57, win32::errorText(GetLastError()));
  if (actual.BaudRate != CBR_1200 || actual.ByteSize != 8 || actual.Parity != NOPARITY ||
      actual.StopBits != ONESTOPBIT || actual.fOutxCtsFlow || actual.fOutX || actual.fInX)
    failOpen(57, "the device did not take 1200 baud 8N1 without handshake");

  // Reads return at once with what the driver holds. A write waits for
  // room in the transmit queue, but not for ever.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
  if (SetCommTimeouts(handle_, &timeouts) == 0) failOpen(57, win32::errorText(GetLastError()));

  // The DCB sets the lines already; said once more for drivers that set them
  // only on a change. Ports without modem lines refuse (error 50).
  for (DWORD function : {SETDTR, CLRRTS}) {
    if (EscapeCommFunction(handle_, function) == 0) {
      const DWORD error = GetLastError();
      if (!win32::noModemLines(error)) failOpen(57, win32::errorText(error));
    }
  }
}

void Win32SerialPort::writeByte(std::uint8_t byte) {
  if (!isOpen()) throw PlatformFailure{52, "writing to a serial port", "the port is not open"};
  DWORD written = 0;
  if (WriteFile(handle_, &byte, 1, &written, nullptr) == 0) {
    // The adapter was unplugged, or the driver failed.
    throw PlatformFailure{57, where("writing to"), win32::errorText(GetLastError())};
  }
  if (written != 1)
    throw PlatformFailure{57, where("writing to"), "the device took no byte for 2 seconds"};
}

int Win32SerialPort::waitingCount() {
  if (!isOpen()) return 0;
  gather();
  return receive_.reportedCount();
}

std::string Win32SerialPort::readWaiting(int n) {
  if (!isOpen()) throw PlatformFailure{52, "reading a serial port", "the port is not open"};
  // What waitingCount() gathered is delivered as counted; only a request for
  // more looks at the device again.
  if (n > 0 && static_cast<std::size_t>(n) > receive_.size()) gather();
  return receive_.read(n, where("reading"));
}

void Win32SerialPort::gather() {
  // The faults first: they concern bytes already in the driver's queue, and
  // the receive queue raises them before it delivers any byte.
  DWORD errors = 0;
  if (ClearCommError(handle_, &errors, nullptr) == 0) {
    // An unplugged adapter fails every call from now on, so every gather
    // latches it again, as a hung-up POSIX terminal does.
    receive_.notePortGone("the device has gone (unplugged?): " + win32::errorText(GetLastError()),
                          goneAdvice());
    return;
  }
  if (errors != 0) {
    win32::addCommErrors(totals_, errors);
    receive_.noteCounters(totals_);
  }
  std::uint8_t chunk[256];
  for (int reads = 0; reads < maxReadsPerGather; ++reads) {
    DWORD got = 0;
    if (ReadFile(handle_, chunk, sizeof chunk, &got, nullptr) == 0) {
      receive_.notePortGone(win32::errorText(GetLastError()), goneAdvice());
      return;
    }
    receive_.feedUnmarked(std::span<const std::uint8_t>(chunk, got));
    if (got < sizeof chunk) return;
  }
}

void Win32SerialPort::drainOutput() {
  // FlushFileBuffers alone may wait for ever on an adapter that has stopped
  // sending. The driver's queue is watched with a deadline instead; once it
  // is empty, the flush waits only for the UART itself.
  COMSTAT status{};
  DWORD errors = 0;
  if (ClearCommError(handle_, &errors, &status) == 0) return;  // the device has gone
  const auto deadline = SteadyClock::now() + std::chrono::seconds(1) +
                        static_cast<int>(status.cbOutQue) * characterTime;
  while (status.cbOutQue > 0) {
    if (SteadyClock::now() >= deadline) {
      // What could not be sent in time is dropped.
      PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
      return;
    }
    Sleep(10);
    if (ClearCommError(handle_, &errors, &status) == 0) return;
  }
  FlushFileBuffers(handle_);
}

int Win32SerialPort::setRate(int baud) {
  if (!isOpen()) throw PlatformFailure{52, "setting the rate of a serial port", "not open"};
  // What the driver holds and the faults it noted go to the receive queue
  // first: the drain below clears the driver's fault flags.
  gather();
  drainOutput();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(handle_, &dcb) == 0)
    throw PlatformFailure{57, where("setting the rate of"), win32::errorText(GetLastError())};
  dcb.BaudRate = baud == 9600 ? CBR_9600 : CBR_1200;
  // A driver that refuses the rate keeps the old one; the read-back tells.
  (void)SetCommState(handle_, &dcb);
  DCB actual{};
  actual.DCBlength = sizeof actual;
  if (GetCommState(handle_, &actual) == 0)
    throw PlatformFailure{57, where("setting the rate of"), win32::errorText(GetLastError())};
  if (actual.BaudRate == CBR_9600) return 9600;
  if (actual.BaudRate == CBR_1200) return 1200;
  return 0;
}

void Win32SerialPort::close() {
  if (!isOpen()) return;
  drainOutput();
  // Error 50 (no modem lines) and a vanished device alike: nothing to drop.
  EscapeCommFunction(handle_, CLRDTR);
  EscapeCommFunction(handle_, CLRRTS);
  release();
}

void Win32SerialPort::release() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  totals_ = {};
  receive_.clear();
}

}  // namespace hc11
