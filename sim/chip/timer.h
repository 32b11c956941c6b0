// The free-running timer: TCNT and its prescaler, the five output compares,
// the overflow flag and the real-time interrupt. Input captures have no pins
// to watch here and the pulse accumulator is not modelled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "chip/clock.h"

namespace hc11::chip {

class Timer {
 public:
  void reset(Cycles now);
  void sync(Cycles now);

  // Register access for offsets 0B-27; the caller has synced to `now`.
  std::uint8_t read(std::uint8_t offset, Cycles now);
  // `prescalerWritable`: TMSK2 PR1:PR0 are time-protected in normal modes.
  void write(std::uint8_t offset, std::uint8_t value, Cycles now, bool prescalerWritable);

  // Vector of the highest-priority timer interrupt requested, if any.
  std::optional<std::uint16_t> pendingVector() const;

  // The first cycle after the last sync at which a flag can set, as long as
  // no register is written.
  Cycles nextEvent() const;

  std::uint16_t counter(Cycles now) const { return static_cast<std::uint16_t>(ticksAt(now)); }
  unsigned prescaler() const { return prescale_; }

 private:
  std::uint64_t ticksAt(Cycles now) const { return ticksAtEpoch_ + (now - epoch_) / prescale_; }
  Cycles cycleOfTick(std::uint64_t tick) const {
    return epoch_ + (tick - ticksAtEpoch_) * prescale_;
  }
  Cycles rtiPeriod() const { return Cycles{8192} << (pactl_ & 3U); }  // E / 2^13 and slower

  Cycles epoch_ = 0;
  std::uint64_t ticksAtEpoch_ = 0;
  std::uint64_t lastTicks_ = 0;
  unsigned prescale_ = 1;
  Cycles rtiEpoch_ = 0;
  std::uint64_t lastRtiPeriods_ = 0;

  std::array<std::uint16_t, 5> toc_{};
  std::array<std::uint16_t, 3> tic_{};
  std::uint8_t tmsk1_ = 0, tflg1_ = 0, tmsk2_ = 0, tflg2_ = 0, pactl_ = 0;
  std::uint8_t tctl1_ = 0, tctl2_ = 0, oc1m_ = 0, oc1d_ = 0;
  // Reading TCNT's high byte holds the low byte for the read that follows, so
  // a double-byte read sees one count.
  bool lowLatched_ = false;
  std::uint8_t latchedLow_ = 0;
};

}  // namespace hc11::chip
