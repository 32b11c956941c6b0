/*
 * Keeps the timer without counting cycle by cycle: the count is worked out from an epoch and the
 * prescaler whenever it is asked for. sync() compares that count with the one it last saw and sets
 * the flags for what passed in between. pendingVector() turns flags and enable bits into a vector,
 * and nextEvent() tells how far time may run before another sync is needed. Both rest on the state
 * sync() left, so it has to run before them, and before a write that changes a compare, a rate or
 * a flag.
 */
#include "chip/timer.h"

#include <algorithm>

#include "chip/registers.h"

namespace hc11::chip {

namespace {
constexpr std::uint8_t high(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
constexpr std::uint8_t low(std::uint16_t value) { return static_cast<std::uint8_t>(value); }
std::uint16_t withHigh(std::uint16_t word, std::uint8_t value) {
  return static_cast<std::uint16_t>(value << 8 | (word & 0xFF));
}
std::uint16_t withLow(std::uint16_t word, std::uint8_t value) {
  return static_cast<std::uint16_t>((word & 0xFF00) | value);
}
}  // namespace

void Timer::reset(Cycles now) {
  epoch_ = now;
  ticksAtEpoch_ = 0;
  lastTicks_ = 0;
  prescale_ = 1;
  rtiEpoch_ = now;
  lastRtiPeriods_ = 0;
  toc_.fill(0xFFFF);
  tic_.fill(0xFFFF);
  tmsk1_ = tflg1_ = tmsk2_ = tflg2_ = pactl_ = 0;
  tctl1_ = tctl2_ = oc1m_ = oc1d_ = 0;
  lowLatched_ = false;
}

void Timer::sync(Cycles now) {
  const std::uint64_t ticks = ticksAt(now);
  if (ticks != lastTicks_) {
    const std::uint64_t elapsed = ticks - lastTicks_;
    // The lower 16 bits of a tick count are the TCNT value, and the subtraction below wraps with
    // it. From 00FE with TOCi = 0100 the distance is 1, so one elapsed tick is not enough and two
    // set the flag.
    const auto from = static_cast<std::uint16_t>(lastTicks_);
    for (std::size_t i = 0; i < toc_.size(); ++i) {
      // Did TCNT take the value TOCi on one of the ticks (lastTicks_, ticks]?
      const auto distance = static_cast<std::uint16_t>(toc_[i] - from - 1U);
      if (elapsed > 0xFFFF || distance < elapsed)
        tflg1_ = static_cast<std::uint8_t>(tflg1_ | (bits::oc1f >> i));
    }
    if ((ticks >> 16) != (lastTicks_ >> 16)) tflg2_ |= bits::tof;
    lastTicks_ = ticks;
  }
  const std::uint64_t periods = (now - rtiEpoch_) / rtiPeriod();
  if (periods != lastRtiPeriods_) {
    tflg2_ |= bits::rtif;
    lastRtiPeriods_ = periods;
  }
}

Cycles Timer::nextEvent() const {
  std::uint64_t tick = (lastTicks_ | 0xFFFF) + 1;  // overflow
  for (const std::uint16_t compare : toc_) {
    const auto distance =
        static_cast<std::uint16_t>(compare - static_cast<std::uint16_t>(lastTicks_));
    // sync() looks only at later ticks, so a compare equal to the current count next matches a
    // full lap away.
    tick = std::min(tick, lastTicks_ + (distance == 0 ? 0x10000U : distance));
  }
  return std::min(cycleOfTick(tick), rtiEpoch_ + (lastRtiPeriods_ + 1) * rtiPeriod());
}

std::uint8_t Timer::read(std::uint8_t offset, Cycles now) {
  if (offset >= reg::toc1 && offset < reg::toc1 + 10) {
    const std::uint16_t value = toc_[(offset - reg::toc1) / 2U];
    return (offset & 1U) == 0 ? high(value) : low(value);
  }
  if (offset >= reg::tic1 && offset < reg::tic1 + 6) {
    const std::uint16_t value = tic_[(offset - reg::tic1) / 2U];
    return (offset & 1U) == 0 ? high(value) : low(value);
  }
  switch (offset) {
    case reg::tcnt: {
      const std::uint16_t value = counter(now);
      latchedLow_ = low(value);
      lowLatched_ = true;
      return high(value);
    }
    case reg::tcnt + 1:
      if (lowLatched_) {
        lowLatched_ = false;
        return latchedLow_;
      }
      return low(counter(now));
    case reg::oc1m:
      return oc1m_;
    case reg::oc1d:
      return oc1d_;
    case reg::tctl1:
      return tctl1_;
    case reg::tctl2:
      return tctl2_;
    case reg::tmsk1:
      return tmsk1_;
    case reg::tflg1:
      return tflg1_;
    case reg::tmsk2:
      return tmsk2_;
    case reg::tflg2:
      return tflg2_;
    case reg::pactl:
      return pactl_;
    default:
      return 0;  // CFORC reads as zero
  }
}

void Timer::write(std::uint8_t offset, std::uint8_t value, Cycles now, bool prescalerWritable) {
  if (offset >= reg::toc1 && offset < reg::toc1 + 10) {
    std::uint16_t& compare = toc_[(offset - reg::toc1) / 2U];
    compare = (offset & 1U) == 0 ? withHigh(compare, value) : withLow(compare, value);
    return;
  }
  switch (offset) {
    case reg::oc1m:
      oc1m_ = static_cast<std::uint8_t>(value & 0xF8);
      return;
    case reg::oc1d:
      oc1d_ = static_cast<std::uint8_t>(value & 0xF8);
      return;
    case reg::tctl1:
      tctl1_ = value;
      return;
    case reg::tctl2:
      tctl2_ = value;
      return;
    case reg::tmsk1:
      tmsk1_ = value;
      return;
    case reg::tflg1:
      // With flags A0 held, writing 80 leaves 20; writing back a value just read clears only the
      // flags that were seen.
      tflg1_ = static_cast<std::uint8_t>(tflg1_ & ~value);
      return;
    case reg::tmsk2: {
      const std::uint8_t pr = prescalerWritable ? (value & bits::pr) : (tmsk2_ & bits::pr);
      tmsk2_ = static_cast<std::uint8_t>((value & 0xF0) | pr);
      static constexpr unsigned divisors[] = {1, 4, 8, 16};
      if (divisors[pr] != prescale_) {
        // The old epoch and divisor are needed to bank the count so far, so this comes before they
        // change. After 100 cycles at divisor 1, a switch to 16 keeps the count at 100, and it
        // reaches 110 at cycle 260.
        ticksAtEpoch_ = ticksAt(now);
        epoch_ = now;
        prescale_ = divisors[pr];
      }
      return;
    }
    case reg::tflg2:
      tflg2_ = static_cast<std::uint8_t>(tflg2_ & ~(value & 0xF0));
      return;
    case reg::pactl:
      // Only a change of the rate bits restarts the period; lastRtiPeriods_ was counted in the old
      // period length and would mean nothing in the new one.
      if (((value ^ pactl_) & 3U) != 0) {
        rtiEpoch_ = now;
        lastRtiPeriods_ = 0;
      }
      pactl_ = static_cast<std::uint8_t>(value & 0xF3);
      return;
    default:
      return;  // TCNT, the input captures and CFORC take no writes here
  }
}

std::optional<std::uint16_t> Timer::pendingVector() const {
  // Each enable bit sits at the same position as its flag, so one AND finds an enabled request.
  // The real-time interrupt is tested first as it outranks the captures and compares.
  if ((tmsk2_ & tflg2_ & bits::rtif) != 0) return 0xFFF0;
  // IC1, IC2, IC3 (bits 2..0) then OC1..OC5 (bits 7..3), in falling priority.
  static constexpr struct {
    std::uint8_t mask;
    std::uint16_t vector;
  } order[] = {{0x04, 0xFFEE}, {0x02, 0xFFEC}, {0x01, 0xFFEA}, {0x80, 0xFFE8},
               {0x40, 0xFFE6}, {0x20, 0xFFE4}, {0x10, 0xFFE2}, {0x08, 0xFFE0}};
  for (const auto& source : order) {
    if ((tmsk1_ & tflg1_ & source.mask) != 0) return source.vector;
  }
  if ((tmsk2_ & tflg2_ & bits::tof) != 0) return 0xFFDE;
  return std::nullopt;
}

}  // namespace hc11::chip
