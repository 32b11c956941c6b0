#include "chip/serial_line.h"

#include <algorithm>
#include <stdexcept>

#include "chip/clock.h"

namespace hc11::chip {

void SerialLine::setBaud(double baud) {
  if (!(baud > 0.0)) throw std::invalid_argument("baud rate must be positive");
  baud_ = baud;
}

double SerialLine::bitCycles() const { return eClockHz / baud_; }

double SerialLine::send(std::uint8_t value, double atCycle) {
  const double start = std::max(atCycle, busyUntil_);
  const Frame frame{start, bitCycles(), static_cast<std::uint16_t>(value << 1 | 1U << 9)};
  frames_.push_back(frame);
  busyUntil_ = frame.end();
  ++version_;
  return start;
}

double SerialLine::sendBreak(double atCycle, double lengthCycles) {
  const double start = std::max(atCycle, busyUntil_);
  const Frame frame{start, lengthCycles / frameBits, 0};
  frames_.push_back(frame);
  busyUntil_ = frame.end();
  ++version_;
  return start;
}

bool SerialLine::levelAt(double cycle) const {
  auto after = std::upper_bound(frames_.begin(), frames_.end(), cycle,
                                [](double t, const Frame& f) { return t < f.start; });
  if (after == frames_.begin()) return true;
  const Frame& frame = *std::prev(after);
  if (cycle >= frame.end()) return true;
  const int index =
      std::clamp(static_cast<int>((cycle - frame.start) / frame.bitCycles), 0, frameBits - 1);
  return frame.bit(index);
}

std::optional<double> SerialLine::nextFallingEdge(double from) const {
  auto it = std::lower_bound(frames_.begin(), frames_.end(), from,
                             [](const Frame& f, double t) { return f.end() <= t; });
  for (; it != frames_.end(); ++it) {
    // Every frame opens with a falling edge: before it the line is idle or
    // in the previous frame's stop bit.
    for (int index = 0; index < frameBits; ++index) {
      const bool falls = index == 0 || (it->bit(index - 1) && !it->bit(index));
      const double edge = it->start + index * it->bitCycles;
      if (falls && edge >= from) return edge;
    }
  }
  return std::nullopt;
}

void SerialLine::forget(double cycle) {
  while (!frames_.empty() && frames_.front().end() < cycle) frames_.pop_front();
}

}  // namespace hc11::chip
