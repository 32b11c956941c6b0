#include "failure/run_helpers.h"

namespace hc11 {

void closeAll(RunState& state, Platform& platform) {
  state.sourceFile.reset();
  platform.serial.close();
}

Key waitForKey(RunState& state, Platform& platform) {
  for (;;) {
    if (auto key = platform.keyboard.poll()) return *key;
    if (platform.keyboard.ended()) {
      closeAll(state, platform);
      throw ProgramEnd{exitFailure, "Keyboard input ended while a key was awaited."};
    }
    platform.waiter.idle(3600.0, keys);
  }
}

}  // namespace hc11
