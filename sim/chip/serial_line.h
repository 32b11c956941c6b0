// The host's wire into the chip's RxD pin.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace hc11::chip {

// The host's UART puts 8N1 frames on the wire at its own baud rate. The line
// keeps the waveform, not bytes: the SCI samples it at the rate its BAUD
// register selects, so a host at another rate is received as the garbage a
// real chip makes of it. Times are in E cycles (fractional: the host's bit
// time is not a whole number of them).
class SerialLine {
 public:
  static constexpr int frameBits = 10;

  void setBaud(double baud);
  double baud() const { return baud_; }
  double bitCycles() const;

  // Queues one frame. Its start bit begins at `atCycle`, or when the previous
  // frame has left the host if that is later; returns when it begins.
  double send(std::uint8_t value, double atCycle);
  // Queues a break: space for `lengthCycles`. A receiver whose frame fits
  // in it takes it as a 00 with a framing error.
  double sendBreak(double atCycle, double lengthCycles);
  // When the last queued frame's stop bit ends.
  double busyUntil() const { return busyUntil_; }

  bool levelAt(double cycle) const;  // true: mark (idle, 1)
  // The first mark-to-space transition at or after `from`.
  std::optional<double> nextFallingEdge(double from) const;
  // Frames that ended before `cycle` are dropped; nothing may ask about them.
  void forget(double cycle);
  // Changes whenever a frame is queued.
  std::uint64_t version() const { return version_; }

 private:
  struct Frame {
    double start;
    double bitCycles;
    std::uint16_t bits;  // LSB first: start bit, 8 data bits, stop bit
    double end() const { return start + frameBits * bitCycles; }
    bool bit(int index) const { return ((bits >> index) & 1U) != 0; }
  };

  std::deque<Frame> frames_;
  double baud_ = 1200.0;
  double busyUntil_ = 0.0;
  std::uint64_t version_ = 0;
};

}  // namespace hc11::chip
