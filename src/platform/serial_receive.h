// The receive side of a serial port without any I/O: undoing the POSIX
// terminal driver's fault marking, the 512-byte receive queue and the latch
// that turns line faults into one failure each, shared by the POSIX and the
// Windows port. Kept apart from the device code so that faults a real line
// produces (and a pseudo-terminal cannot) are tested with made-up streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hc11 {

// Undoes the marking the line discipline applies with PARMRK and INPCK set
// and IGNBRK, BRKINT, IGNPAR, ISTRIP clear: FF FF is one received FF,
// FF 00 00 a break, FF 00 x a character x that arrived with a framing or
// parity error. A marker may be split across reads, hence the state.
class ParmrkDecoder {
 public:
  enum class Event : std::uint8_t {
    none,              // inside a marker, nothing complete yet
    byte,              // `value` is a received byte
    strayMarkAndByte,  // FF then `value`, both received bytes (see step())
    lineBreak,         // a break (or a NUL with a framing error: same bytes)
    damagedByte,       // `value` arrived with a framing or parity error
  };
  struct Result {
    Event event = Event::none;
    std::uint8_t value = 0;
  };

  Result step(std::uint8_t raw);
  // True while a marker has begun but not ended.
  bool midMarker() const { return state_ != State::plain; }
  void reset() { state_ = State::plain; }

 private:
  enum class State : std::uint8_t { plain, afterMark, afterMarkZero };
  State state_ = State::plain;
};

// Fault counts the driver keeps (TIOCGICOUNT on Linux; on Windows the port
// adds up what ClearCommError reports), as totals since the port was opened.
struct DriverCounters {
  std::uint32_t lineFaults = 0;      // framing + parity + break
  std::uint32_t overruns = 0;        // the UART lost characters
  std::uint32_t bufferOverruns = 0;  // the driver's buffer lost characters
};

// Decoded received bytes, at most `capacity`, and the receive failures not
// yet raised. A failure is raised once, by the next read that asks for bytes,
// before any byte is delivered; the bytes stay queued for the read after.
class SerialReceiveQueue {
 public:
  static constexpr std::size_t capacity = SerialPort::queueSize;

  // Back to the state of a freshly opened port.
  void clear();
  // Takes raw bytes as read from a descriptor with PARMRK marking.
  void feed(std::span<const std::uint8_t> raw);
  // Takes received bytes that carry no marking (a driver that reports
  // faults apart from the data, as Windows does).
  void feedUnmarked(std::span<const std::uint8_t> bytes);
  // Takes the driver's fault counters (totals since open).
  void noteCounters(const DriverCounters& sinceOpen);
  // The device hung up or has gone: raised as 57 with `portGone` set and
  // `advice`, ahead of any line fault still pending, since those no longer
  // matter.
  void notePortGone(std::string detail, std::string advice);

  std::size_t size() const { return bytes_.size(); }
  bool faultPending() const { return !pending_.empty(); }
  // What the port reports as waiting: the queued bytes, but at least 1 while
  // a failure is pending, so a caller that reads only after a non-zero count
  // meets the failure instead of polling an empty queue forever.
  int reportedCount() const;
  // n <= 0 takes nothing and raises nothing. Otherwise a pending failure is
  // thrown as PlatformFailure{code, where, detail} and nothing is taken;
  // without one, up to n queued bytes are taken.
  std::string read(int n, const std::string& where);

 private:
  struct Fault {
    ErrorCode code;
    std::string detail;
    std::string advice{};
    bool portGone = false;
  };
  void latch(ErrorCode code, std::string detail);
  void push(std::uint8_t byte);
  void noteMarkedLineFault(std::string detail);

  ParmrkDecoder decoder_;
  std::string bytes_;
  // In order of arrival, at most one per code: a burst of damaged characters
  // is one failure, not one per character.
  std::vector<Fault> pending_;
  // Line faults are seen twice where the driver counts them: as markers in
  // the stream and in the counters, not necessarily in the same poll. Taking
  // the larger of the two totals raises each fault once either way.
  std::uint32_t lineFaultsMarked_ = 0;
  std::uint32_t lineFaultsCounted_ = 0;
  std::uint32_t lineFaultsLatched_ = 0;
  std::uint32_t overrunsSeen_ = 0;
  std::uint32_t bufferOverrunsSeen_ = 0;
};

// "COM1 (/dev/ttyUSB0)": a port as every message names it.
std::string portText(int portNumber, const std::string& path);

// What to do when the device behind a port has gone, naming the port.
std::string portGoneAdvice(int portNumber, const std::string& path);

}  // namespace hc11
