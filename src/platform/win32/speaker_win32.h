// The PC speaker's tones through Beep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"

namespace hc11 {

// Beep holds its caller for the whole tone, so a thread of the speaker's
// own sounds it; tone() keeps the timing itself: it waits until the tone
// before has ended, hands the new one over and returns while it sounds.
class BeepSpeaker : public Speaker {
 public:
  BeepSpeaker(Clock& clock, Waiter& waiter);
  ~BeepSpeaker() override;
  BeepSpeaker(const BeepSpeaker&) = delete;
  BeepSpeaker& operator=(const BeepSpeaker&) = delete;
  void tone(int hertz, int ticks) override;

 private:
  struct Tone {
    unsigned long hertz;
    unsigned long milliseconds;
  };
  void sound();

  Clock& clock_;
  Waiter& waiter_;
  double toneEnd_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Tone> next_;
  bool stopping_ = false;
  std::thread player_;
};

}  // namespace hc11
