#include "platform/win32/speaker_win32.h"

#include <cmath>

#include "platform/win32/windows_api.h"

namespace hc11 {

namespace {
// The range Beep accepts.
constexpr int lowestHertz = 37, highestHertz = 32767;
}  // namespace

BeepSpeaker::BeepSpeaker(Clock& clock, Waiter& waiter)
    : clock_(clock), waiter_(waiter), player_([this] { sound(); }) {}

BeepSpeaker::~BeepSpeaker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  player_.join();
}

void BeepSpeaker::tone(int hertz, int ticks) {
  for (;;) {
    const double now = clock_.elapsed();
    if (now >= toneEnd_) break;
    waiter_.idle(toneEnd_ - now, timeOnly);
  }
  const double seconds = ticks > 0 ? ticks / 18.2 : 0.0;
  toneEnd_ = clock_.elapsed() + seconds;
  // A frequency the speaker cannot make is a pause of the same length.
  if (seconds <= 0 || hertz < lowestHertz || hertz > highestHertz) return;
  {
    std::lock_guard lock(mutex_);
    next_ = Tone{static_cast<unsigned long>(hertz),
                 static_cast<unsigned long>(std::lround(seconds * 1000.0))};
  }
  wake_.notify_one();
}

void BeepSpeaker::sound() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || next_.has_value(); });
    if (stopping_) return;
    const Tone t = *next_;
    next_.reset();
    lock.unlock();
    Beep(t.hertz, t.milliseconds);
    lock.lock();
  }
}

}  // namespace hc11
