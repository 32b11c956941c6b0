#include "platform/serial_receive.h"

#include <algorithm>
#include <utility>

namespace hc11 {

namespace {
constexpr std::uint8_t mark = 0xFF;
}  // namespace

ParmrkDecoder::Result ParmrkDecoder::step(std::uint8_t raw) {
  switch (state_) {
    case State::plain:
      if (raw == mark) {
        state_ = State::afterMark;
        return {};
      }
      return {Event::byte, raw};
    case State::afterMark:
      if (raw == 0x00) {
        state_ = State::afterMarkZero;
        return {};
      }
      state_ = State::plain;
      if (raw == mark) return {Event::byte, mark};
      // The line discipline never sends FF followed by anything else; should
      // a driver do so, both bytes are kept rather than one silently lost.
      return {Event::strayMarkAndByte, raw};
    case State::afterMarkZero:
      state_ = State::plain;
      return {raw == 0x00 ? Event::lineBreak : Event::damagedByte, raw};
  }
  return {};
}

void SerialReceiveQueue::clear() { *this = SerialReceiveQueue{}; }

void SerialReceiveQueue::feed(std::span<const std::uint8_t> raw) {
  for (std::uint8_t in : raw) {
    const ParmrkDecoder::Result r = decoder_.step(in);
    switch (r.event) {
      case ParmrkDecoder::Event::none:
        break;
      case ParmrkDecoder::Event::byte:
        push(r.value);
        break;
      case ParmrkDecoder::Event::strayMarkAndByte:
        push(mark);
        push(r.value);
        break;
      case ParmrkDecoder::Event::lineBreak:
        noteMarkedLineFault("break received on the line");
        break;
      case ParmrkDecoder::Event::damagedByte:
        // The damaged character is dropped: it is not what was sent.
        noteMarkedLineFault("character received with a framing or parity error");
        break;
    }
  }
}

void SerialReceiveQueue::feedUnmarked(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) push(byte);
}

void SerialReceiveQueue::noteMarkedLineFault(std::string detail) {
  ++lineFaultsMarked_;
  if (lineFaultsMarked_ > lineFaultsLatched_) {
    lineFaultsLatched_ = lineFaultsMarked_;
    latch(57, std::move(detail));
  }
}

void SerialReceiveQueue::noteCounters(const DriverCounters& sinceOpen) {
  lineFaultsCounted_ = sinceOpen.lineFaults;
  if (lineFaultsCounted_ > lineFaultsLatched_) {
    lineFaultsLatched_ = lineFaultsCounted_;
    latch(57, "framing error, parity error or break on the line");
  }
  if (sinceOpen.overruns != overrunsSeen_) {
    overrunsSeen_ = sinceOpen.overruns;
    latch(57, "receive overrun: the UART lost characters");
  }
  if (sinceOpen.bufferOverruns != bufferOverrunsSeen_) {
    bufferOverrunsSeen_ = sinceOpen.bufferOverruns;
    latch(69, "the driver's receive buffer overflowed: characters lost");
  }
}

void SerialReceiveQueue::notePortGone(std::string detail, std::string advice) {
  const bool already =
      std::any_of(pending_.begin(), pending_.end(), [](const Fault& f) { return f.portGone; });
  if (!already) pending_.insert(pending_.begin(), {57, std::move(detail), std::move(advice), true});
}

void SerialReceiveQueue::push(std::uint8_t byte) {
  if (bytes_.size() >= capacity) {
    latch(69, "receive queue full (512 bytes): characters lost");
    return;
  }
  bytes_.push_back(static_cast<char>(byte));
}

void SerialReceiveQueue::latch(ErrorCode code, std::string detail) {
  const bool already = std::any_of(pending_.begin(), pending_.end(), [code](const Fault& f) {
    return f.code == code && !f.portGone;
  });
  if (!already) pending_.push_back({code, std::move(detail)});
}

int SerialReceiveQueue::reportedCount() const {
  const int queued = static_cast<int>(bytes_.size());
  return faultPending() ? std::max(queued, 1) : queued;
}

std::string SerialReceiveQueue::read(int n, const std::string& where) {
  if (n <= 0) return {};
  if (!pending_.empty()) {
    Fault f = std::move(pending_.front());
    pending_.erase(pending_.begin());
    throw PlatformFailure{f.code, where, std::move(f.detail), std::move(f.advice), f.portGone};
  }
  const std::size_t count = std::min(static_cast<std::size_t>(n), bytes_.size());
  std::string taken = bytes_.substr(0, count);
  bytes_.erase(0, count);
  return taken;
}

std::string portText(int portNumber, const std::string& path) {
  return "COM" + std::to_string(portNumber) + " (" + path + ")";
}

std::string portGoneAdvice(int portNumber, const std::string& path) {
  return portText(portNumber, path) +
         " has gone: plug it in again, reset the board and start the program again.";
}

}  // namespace hc11
