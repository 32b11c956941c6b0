#include "platform/posix/speaker_posix.h"

namespace hc11 {

void BellSpeaker::tone(int, int ticks) {
  for (;;) {
    const double now = clock_.elapsed();
    if (now >= toneEnd_) break;
    waiter_.idle(toneEnd_ - now, timeOnly);
  }
  console_.bell();
  toneEnd_ = clock_.elapsed() + ticks / 18.2;
}

}  // namespace hc11
