// A whole in-process run for the robustness tests: the doubles of
// tests/support, a keyboard that fails a wait that never blocks, and any
// serial port or file service in place of the fixture's own.
#pragma once

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "control/driver.h"
#include "support/installer_texts.h"
#include "support/run_fixture.h"

namespace hc11::test::robust {

inline std::string testEnvoy(int seed = 5) {
  std::string e;
  for (int i = 0; i < 256; ++i) e += static_cast<char>((i * 11 + seed) & 0xFF);
  return e;
}

// A board that answers as the envoy does in the first pass after the port
// opens: it takes the number of data bytes the count bytes announce (at most
// the EEPROM's), then starts the program and echoes nothing more.
class EnvoyLikeTarget : public ScriptedTarget {
 public:
  EnvoyLikeTarget(FakeClock& clock, int capacity) : ScriptedTarget(clock), capacity_(capacity) {}
  void writeByte(std::uint8_t byte) override {
    ScriptedTarget::writeByte(byte);
    const auto& got = received();
    if (got.size() != 259) return;
    announced = std::min(got[257] * 256 + got[258], capacity_);
    silentFrom = firstData + announced;
  }
  int announced = -1;

 private:
  int capacity_;
};

// A run with a good LATEST.S19 of `dataBytes` bytes and an envoy, the mode
// key and ESC at the exit prompt.
struct Rig : ProgramRun {
  explicit Rig(int dataBytes = 40) {
    waiter.maxIdles = 500'000;
    dir.write("LATEST.S19", srecordFile(dataBytes));
    dir.write("kavlen.BIN", testEnvoy());
    keyAt(modePrompt, "s");
    escAt(exitPrompt);
    // A wait that polls the keyboard without ever blocking lets no fake
    // time pass and would hang the test; it fails it instead.
    keys.add("", [this] {
      if (++waiter.pollsSinceIdle > 100'000)
        throw std::runtime_error("the keyboard is polled in a loop that never blocks");
      return false;
    });
  }
  int run() { return run(target); }
  int run(SerialPort& port) { return run(port, files); }
  int run(SerialPort& port, Files& fileService) {
    Platform platform{screen, keys, speaker, clock, fileService, port, waiter, "", interactive};
    start = clock.now;
    return runInstallation(profile, platform);
  }
  double elapsed() const { return clock.now - start; }
  // Calls `action` once, at the first keyboard poll after `text` is on the
  // screen. Keys are polled in every key wait and in the reset wait.
  void onceShown(const std::string& text, std::function<void()> action) {
    keys.add("", [this, text, action = std::move(action), done = false]() mutable {
      if (!done && screen.shows(text)) {
        done = true;
        action();
      }
      return false;
    });
  }

  double start = 0;
};

}  // namespace hc11::test::robust
