// The speaker: tones as the terminal bell, their timing kept.
#pragma once

#include "platform/platform.h"
#include "platform/posix/console_posix.h"

namespace hc11 {

// A PC has a speaker; a terminal has a bell. The tones keep their timing
// (each waits for the one before to end), and each rings the bell.
class BellSpeaker : public Speaker {
 public:
  BellSpeaker(PosixConsole& console, Clock& clock, Waiter& waiter)
      : console_(console), clock_(clock), waiter_(waiter) {}
  void tone(int hertz, int ticks) override;

 private:
  PosixConsole& console_;
  Clock& clock_;
  Waiter& waiter_;
  double toneEnd_ = 0;
};

}  // namespace hc11
