#include "platform/posix/serial_port_posix.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/posix/terminal_posix.h"
#include "platform/posix/uucp_lock.h"

#if defined(__linux__)
#include <linux/major.h>
#include <linux/serial.h>
#include <sys/sysmacros.h>
#endif

namespace hc11 {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One character at 1200 baud 8N1: start, 8 data, stop bits.
constexpr auto characterTime = std::chrono::microseconds(10'000'000 / 1200);
// A 1200-baud line takes a byte within milliseconds; a transmit queue that
// stays full this long belongs to an adapter that has stopped.
constexpr auto writeTimeout = std::chrono::seconds(2);
// Reads per gather: far more than the line can deliver between two polls,
// and a bound should a device ever deliver without end.
constexpr int maxReadsPerGather = 64;

std::string errorText(int error) { return std::strerror(error); }

// The name of user or group `id` in /etc/passwd or /etc/group, or the
// number. Device owners and groups are local system accounts, always in
// these files; reading them needs no name service, so a statically linked
// program can do it too.
std::string localName(const char* file, unsigned id) {
  if (FILE* f = std::fopen(file, "re")) {
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      char* name = line;
      char* colon = std::strchr(name, ':');
      if (colon == nullptr) continue;
      *colon = '\0';
      char* idField = std::strchr(colon + 1, ':');
      if (idField == nullptr) continue;
      char* end = nullptr;
      const unsigned long value = std::strtoul(idField + 1, &end, 10);
      if (end != idField + 1 && *end == ':' && value == id) {
        std::string found = name;
        std::fclose(f);
        return found;
      }
    }
    std::fclose(f);
  }
  return std::to_string(id);
}

// Modem-line ioctls fail this way on devices without modem lines (a
// pseudo-terminal); that is not a failure of the port.
bool noModemLines(int error) { return error == ENOTTY || error == EINVAL; }

ErrorCode openFailureCode(int error) {
  if (error == ENOENT || error == ENXIO || error == ENODEV || error == ENOTTY || error == EISDIR ||
      error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP)
    return 68;
  if (error == EBUSY || error == EWOULDBLOCK || error == EAGAIN) return 55;
  if (error == EACCES || error == EPERM || error == EROFS) return 70;
  return 57;
}

int millisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The terminal the program itself is used from: the device behind its
// standard input, output or error, or its controlling terminal under any
// name (/dev/tty among them). Its bytes would go raw into the user's screen,
// and ESC and Ctrl-C would no longer reach the program.
bool isOwnTerminal(int fd) {
  struct stat port {};
  if (::fstat(fd, &port) != 0 || !S_ISCHR(port.st_mode)) return false;
  for (int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat s {};
    if (::fstat(own, &s) == 0 && S_ISCHR(s.st_mode) && s.st_rdev == port.st_rdev) return true;
  }
  struct stat tty {};
  if (::stat("/dev/tty", &tty) == 0 && S_ISCHR(tty.st_mode) && tty.st_rdev == port.st_rdev)
    return true;
  // Only the controlling terminal tells its session to the processes in it.
  return ::tcgetsid(fd) != -1;
}

// A pseudo-terminal's slave side (the virtual target's link). The kernel
// keeps its exclusive flag for as long as the other side is open, even after
// the process that set it has died: a run killed outright (SIGKILL) would
// leave the port refused to every later run but root's.
bool isPseudoTerminal(int fd) {
#if defined(__linux__)
  struct stat port {};
  if (::fstat(fd, &port) != 0 || !S_ISCHR(port.st_mode)) return false;
  const unsigned major = ::major(port.st_rdev);
  return (major >= UNIX98_PTY_SLAVE_MAJOR &&
          major < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
         major == PTY_SLAVE_MAJOR;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

std::string serialDevicePath(int portNumber) {
  if (portNumber != 1 && portNumber != 2) return {};
  const char* chosen = std::getenv(portVariable(portNumber).c_str());
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return portNumber == 1 ? "/dev/ttyS0" : "/dev/ttyS1";
}

PosixSerialPort::~PosixSerialPort() { close(); }

std::string PosixSerialPort::portText() const { return hc11::portText(portNumber_, path_); }

std::string PosixSerialPort::where(const char* action) const {
  return std::string(action) + " " + portText();
}

std::string PosixSerialPort::goneAdvice() const { return portGoneAdvice(portNumber_, path_); }

void PosixSerialPort::failOpen(ErrorCode code, const std::string& detail, std::string advice) {
  std::string place = where("opening");
  release();
  throw PlatformFailure{code, std::move(place), detail, std::move(advice)};
}

void PosixSerialPort::failOpenErrno(int error) {
  // A UART of type PORT_UNKNOWN opens, but the kernel then fails every
  // setting on it with EIO: no chip answers at that address.
  if (error == EIO && noUart_) failOpen(68, "no UART at this port");
  const ErrorCode code = openFailureCode(error);
  std::string advice;
  if (code == 55) advice = busyAdvice("");
  if (code == 70) advice = accessAdvice();
  failOpen(code, errorText(error), std::move(advice));
}

std::string PosixSerialPort::busyAdvice(const std::string& holder) const {
  return portText() + " is in use by another program" +
         (holder.empty() ? "" : " (" + holder + ")") +
         ": end that program, then start this one again.";
}

std::string PosixSerialPort::accessAdvice() const {
  struct stat s {};
  if (::stat(path_.c_str(), &s) != 0) return {};
  const unsigned mode = s.st_mode & 0777;
  char octal[8];
  std::snprintf(octal, sizeof octal, "%03o", mode);
  const std::string owner = localName("/etc/passwd", s.st_uid);
  const std::string group = localName("/etc/group", s.st_gid);
  const std::string facts =
      portText() + " belongs to " + owner + ", group " + group + ", mode " + octal;
  // Serial devices are given to a group (dialout on Debian, uucp
  // elsewhere): membership of it is the usual way to the port.
  if ((mode & 060) == 060 && s.st_gid != 0)
    return facts + ": have your user added to the group " + group + " (usermod -aG " + group +
           " USER), log in again, and start this program again.";
  return facts + ": ask the system's administrator for access to it.";
}

void PosixSerialPort::open(int portNumber) {
  if (isOpen()) throw PlatformFailure{55, where("opening"), "the port is already open"};
  portNumber_ = portNumber;
  path_ = serialDevicePath(portNumber);
  readingPlace_ = where("reading");
  if (path_.empty()) {
    throw PlatformFailure{68, "opening COM" + std::to_string(portNumber),
                          "only COM1 and COM2 exist"};
  }

  // O_NONBLOCK: the open must not wait for carrier, and reads and writes must
  // never block the installer's poll loop.
  do {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) failOpenErrno(errno);
  if (::isatty(fd_) == 0) failOpen(68, "not a terminal device");
  if (isOwnTerminal(fd_)) failOpen(55, "the program's own terminal");
  // A terminal program may hold the port with nothing but a lock file; one
  // of ours keeps such programs away while the installation runs. Nobody
  // locks a pseudo-terminal that way.
  if (!isPseudoTerminal(fd_)) {
    if (const auto holder = lock_.acquire(systemLockDirectories(), lockFileName(path_))) {
      const std::string who =
          "process " + std::to_string(holder->pid) + ", lock file " + holder->path;
      failOpen(55, "locked by " + who, busyAdvice(who));
    }
  }

  // The advisory lock keeps out other programs that honour it (and a second
  // open from this one); TIOCEXCL keeps out any later open but root's.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK || error == EAGAIN)
      failOpen(55, "the port is in use by another program", busyAdvice(""));
    failOpenErrno(error);
  }
  locked_ = true;
  if (isPseudoTerminal(fd_)) {
    // The lock is ours, so nobody else uses the port: an exclusive flag on
    // it is a stale one. The lock alone guards a pseudo-terminal.
    (void)::ioctl(fd_, TIOCNXCL);
  } else {
    if (::ioctl(fd_, TIOCEXCL) != 0) failOpenErrno(errno);
    exclusive_ = true;
  }
  // The device's own settings go back when it is closed: the port may be a
  // terminal somebody uses.
  if (::tcgetattr(fd_, &before_) == 0) haveBefore_ = true;
  notePortOpen(fd_, haveBefore_ ? &before_ : nullptr);

#if defined(__linux__) && defined(TIOCGSERIAL)
  serial_struct info{};
  if (::ioctl(fd_, TIOCGSERIAL, &info) == 0) {
    // PORT_UNKNOWN alone does not prove absence: drivers without a UART type
    // (cdc-acm) leave the field zero. The EIO that follows on a real 8250
    // slot without a chip decides it (failOpenErrno).
    noUart_ = info.type == PORT_UNKNOWN;
    // FTDI-like adapters hold received bytes for their 16 ms latency timer
    // unless asked for low latency; that would double the time of every
    // echo. Drivers that do not know the flag may refuse: nothing is lost.
    const auto flags = static_cast<unsigned>(info.flags);
    if ((flags & ASYNC_LOW_LATENCY) == 0) {
      info.flags = static_cast<int>(flags | ASYNC_LOW_LATENCY);
      // The flag is the device's setting, not the open's: ftdi_sio keeps its
      // latency timer at 1 ms until somebody clears it, so it is cleared at
      // the close.
      lowLatencySet_ = ::ioctl(fd_, TIOCSSERIAL, &info) == 0;
    }
  }
  // ENOTTY (no serial_struct, a pseudo-terminal) is fine.
#endif

  // The kernel raises DTR and RTS at open; RTS must drop before anything
  // else happens on the line.
  setModemLines();
  configure();
  // Changing the speed may raise the lines again on some drivers.
  setModemLines();

  // Discards what the port holds, empties both queues.
  if (::tcflush(fd_, TCIOFLUSH) != 0) failOpenErrno(errno);
  receive_.clear();
  lookCurrent_ = false;
  pollSaidReadable_ = false;
  haveCounters_ = false;
  DriverCounters base{};
  if (readCounters(base)) {
    counterBase_ = base;
    haveCounters_ = true;
  }
}

void PosixSerialPort::configure() {
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) failOpenErrno(errno);
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#if defined(CRTSCTS)
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  // CLOCAL: no handshake, the modem lines are ours to drive. HUPCL: should
  // the program die, the last close still drops DTR and RTS.
  settings.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
  // Faults arrive marked in the stream (FF 00 x, break FF 00 00, FF as
  // FF FF); nothing is stripped, translated or taken as flow control.
  settings.c_iflag = PARMRK | INPCK;
  // With O_NONBLOCK, VMIN 1 VTIME 0 makes an empty read EAGAIN and a read of
  // 0 a hang-up.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, B1200) != 0 || ::cfsetospeed(&settings, B1200) != 0)
    failOpen(57, "1200 baud not accepted");
  int result;
  do {
    result = ::tcsetattr(fd_, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  if (result != 0) failOpenErrno(errno);

  // tcsetattr succeeds when any of the settings was taken; only a read-back
  // shows whether all were.
  termios actual{};
  if (::tcgetattr(fd_, &actual) != 0) failOpenErrno(errno);
  const tcflag_t inputChecked =
      PARMRK | INPCK | IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | ICRNL | INLCR | IGNCR;
  tcflag_t controlUnwanted = PARENB | CSTOPB;
#if defined(CRTSCTS)
  controlUnwanted |= CRTSCTS;
#endif
  const bool taken = ::cfgetispeed(&actual) == B1200 && ::cfgetospeed(&actual) == B1200 &&
                     (actual.c_cflag & CSIZE) == CS8 && (actual.c_cflag & controlUnwanted) == 0 &&
                     (actual.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL) &&
                     (actual.c_iflag & inputChecked) == (PARMRK | INPCK) &&
                     (actual.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
                     (actual.c_oflag & OPOST) == 0 && actual.c_cc[VMIN] == 1 &&
                     actual.c_cc[VTIME] == 0;
  if (!taken) failOpen(57, "the device did not take 1200 baud 8N1 raw settings");
}

void PosixSerialPort::setModemLines() {
  int rts = TIOCM_RTS;
  if (::ioctl(fd_, TIOCMBIC, &rts) != 0) {
    if (noModemLines(errno)) return;
    failOpenErrno(errno);
  }
  int dtr = TIOCM_DTR;
  if (::ioctl(fd_, TIOCMBIS, &dtr) != 0 && !noModemLines(errno)) failOpenErrno(errno);
}

void PosixSerialPort::writeByte(std::uint8_t byte) {
  if (!isOpen()) throw PlatformFailure{52, "writing to a serial port", "the port is not open"};
  // A write may wait for room; whatever comes back is news.
  lookCurrent_ = false;
  const auto deadline = SteadyClock::now() + writeTimeout;
  for (;;) {
    const ssize_t sent = ::write(fd_, &byte, 1);
    if (sent == 1) return;
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // EIO, ENXIO: the device hung up or was unplugged.
      throw PlatformFailure{57, where("writing to"), errorText(errno), goneAdvice(), true};
    }
    // The transmit queue is full: wait for room, but not for ever.
    pollfd waitFor{fd_, POLLOUT, 0};
    const int ready = ::poll(&waitFor, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno != EINTR)
      throw PlatformFailure{57, where("writing to"), errorText(errno)};
    if (ready > 0 && (waitFor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      throw PlatformFailure{57, where("writing to"), "the device hung up", goneAdvice(), true};
    if (SteadyClock::now() >= deadline)
      throw PlatformFailure{57, where("writing to"), "the device took no byte for 2 seconds"};
  }
}

int PosixSerialPort::waitingCount() {
  if (!isOpen()) return 0;
  // The installer counts, then reads what it counted: the second count,
  // right after a look that emptied the driver, is that look's answer.
  if (!lookCurrent_ || receive_.reportedCount() == 0) gather();
  return receive_.reportedCount();
}

void PosixSerialPort::afterWait(bool readable) {
  lookCurrent_ = false;
  pollSaidReadable_ = pollSaidReadable_ || readable;
}

std::string PosixSerialPort::readWaiting(int n) {
  if (!isOpen()) throw PlatformFailure{52, "reading a serial port", "the port is not open"};
  // What waitingCount() gathered is delivered as counted; only a request for
  // more looks at the device again.
  if (n > 0 && static_cast<std::size_t>(n) > receive_.size()) gather();
  return receive_.read(n, readingPlace_);
}

void PosixSerialPort::gather() {
  lookCurrent_ = true;
  // After poll() reported the descriptor readable, one read takes what is
  // there (or meets the hang-up). Otherwise asking the line discipline how
  // much it holds comes first: it is cheap, while a read that finds nothing
  // first waits for the driver's pending input work, a context switch on
  // every poll of an idle line. A failing ioctl (a hung-up device answers
  // EIO) falls through to the read, which reports it.
  const bool readable = std::exchange(pollSaidReadable_, false);
  int held = 0;
  if (!readable && ::ioctl(fd_, FIONREAD, &held) == 0 && held == 0) {
    noteCounters();
    return;
  }
  std::uint8_t chunk[256];
  for (int reads = 0; reads < maxReadsPerGather; ++reads) {
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got > 0) {
      receive_.feed(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
      // A short read took everything the driver held; asking again would
      // only hear EAGAIN (a hang-up after it is seen at the next gather).
      if (static_cast<std::size_t>(got) < sizeof chunk) break;
      continue;
    }
    if (got == 0) {
      // Only a hung-up terminal reads 0 with VMIN 1 and O_NONBLOCK. It stays
      // hung up, so every later gather latches it again.
      receive_.notePortGone("the device hung up (unplugged?)", goneAdvice());
      break;
    }
    if (errno == EINTR) continue;
    // A terminal that fails a read (EIO, ENXIO, ENODEV) has lost its device.
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      receive_.notePortGone(errorText(errno), goneAdvice());
    break;
  }
  noteCounters();
}

void PosixSerialPort::noteCounters() {
  // An overrun never shows in the stream; only the driver's counters tell.
  DriverCounters now{};
  if (haveCounters_ && readCounters(now)) {
    receive_.noteCounters({now.lineFaults - counterBase_.lineFaults,
                           now.overruns - counterBase_.overruns,
                           now.bufferOverruns - counterBase_.bufferOverruns});
  }
}

bool PosixSerialPort::readCounters(DriverCounters& totals) {
#if defined(__linux__) && defined(TIOCGICOUNT)
  serial_icounter_struct counts{};
  if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) return false;
  // The kernel's counters are int and wrap; unsigned differences stay right
  // across the wrap.
  totals.lineFaults = static_cast<std::uint32_t>(counts.frame) +
                      static_cast<std::uint32_t>(counts.parity) +
                      static_cast<std::uint32_t>(counts.brk);
  totals.overruns = static_cast<std::uint32_t>(counts.overrun);
  totals.bufferOverruns = static_cast<std::uint32_t>(counts.buf_overrun);
  return true;
#else
  (void)totals;
  return false;
#endif
}

void PosixSerialPort::drainOutput() {
  // tcdrain alone may wait for ever on an adapter that has stopped sending.
  // The driver's software queue is watched with a deadline instead; once it
  // is empty, tcdrain waits only for the UART's own FIFO, which the drivers
  // bound.
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return;  // the device has gone
  const auto deadline = SteadyClock::now() + std::chrono::seconds(1) + queued * characterTime;
  while (queued > 0) {
    if (SteadyClock::now() >= deadline) {
      // What could not be sent in time is dropped, or the last close would
      // wait for it again (up to the driver's closing_wait, 30 s).
      (void)::tcflush(fd_, TCOFLUSH);
      return;
    }
    (void)::poll(nullptr, 0, 10);
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return;
  }
  (void)::tcdrain(fd_);
}

namespace {

speed_t speedOf(int baud) { return baud == 9600 ? B9600 : B1200; }

int baudOf(speed_t speed) {
  if (speed == B9600) return 9600;
  if (speed == B1200) return 1200;
  return 0;
}

}  // namespace

int PosixSerialPort::setRate(int baud) {
  if (!isOpen()) throw PlatformFailure{52, "setting the rate of a serial port", "not open"};
  const std::string place = where("setting the rate of");
  drainOutput();
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) throw PlatformFailure{57, place, errorText(errno)};
  const speed_t wanted = speedOf(baud);
  if (::cfsetispeed(&settings, wanted) == 0 && ::cfsetospeed(&settings, wanted) == 0) {
    int result;
    do {
      result = ::tcsetattr(fd_, TCSADRAIN, &settings);
    } while (result != 0 && errno == EINTR);
    // A driver that refuses the rate keeps the old one; the read-back tells.
    if (result != 0 && (errno == EIO || errno == ENXIO || errno == ENODEV))
      throw PlatformFailure{57, place, errorText(errno)};
  }
  termios actual{};
  if (::tcgetattr(fd_, &actual) != 0) throw PlatformFailure{57, place, errorText(errno)};
  const int in = baudOf(::cfgetispeed(&actual));
  const int out = baudOf(::cfgetospeed(&actual));
  return in == out ? out : 0;
}

void PosixSerialPort::close() {
  if (!isOpen()) return;
  drainOutput();
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd_, TIOCMBIC, &lines);
  release();
}

void PosixSerialPort::restoreLatency() {
#if defined(__linux__) && defined(TIOCGSERIAL)
  if (!lowLatencySet_) return;
  serial_struct info{};
  if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) return;  // the device has gone
  info.flags = static_cast<int>(static_cast<unsigned>(info.flags) & ~unsigned{ASYNC_LOW_LATENCY});
  (void)::ioctl(fd_, TIOCSSERIAL, &info);
#endif
}

void PosixSerialPort::release() {
  if (fd_ >= 0) {
    notePortClosed();
    if (haveBefore_) (void)::tcsetattr(fd_, TCSANOW, &before_);
    restoreLatency();
    if (exclusive_) (void)::ioctl(fd_, TIOCNXCL);
    if (locked_) (void)::flock(fd_, LOCK_UN);
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    (void)::close(fd_);
  }
  lock_.release();
  fd_ = -1;
  locked_ = false;
  exclusive_ = false;
  haveBefore_ = false;
  lowLatencySet_ = false;
  noUart_ = false;
  haveCounters_ = false;
  lookCurrent_ = false;
  pollSaidReadable_ = false;
  receive_.clear();
}

}  // namespace hc11

#endif  // !_WIN32
