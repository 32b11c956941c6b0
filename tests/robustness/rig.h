// A whole in-process run for the robustness tests: the doubles of
// tests/support with a waiter that measures how the run waited, and any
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

// Like FakeWaiter, but it also adds up the fake time that passed while the
// run was blocked. A wait that polls without blocking makes time pass only
// through its clock readings, so the share spent idling shows a spin.
class MeteredWaiter : public Waiter {
 public:
  explicit MeteredWaiter(FakeClock& clock) : clock_(clock) {}
  void idle(double seconds, unsigned) override {
    if (beforeIdle) beforeIdle();
    const double step = std::max(0.0, std::min(seconds, 0.01));
    clock_.now += step;
    idled += step;
    pollsSinceIdle = 0;
    if (++idles > 500'000) throw std::runtime_error("the run waits for ever");
  }
  double idled = 0;
  long idles = 0;
  long pollsSinceIdle = 0;  // keyboard polls, counted by the Rig
  // Runs first in every idle: what a real waiter may raise there (the end
  // by a signal) can be raised from here.
  std::function<void()> beforeIdle;

 private:
  FakeClock& clock_;
};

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
    dir.write("LATEST.S19", srecordFile(dataBytes));
    dir.write("kavlen.BIN", testEnvoy());
    keyAt(modePrompt, "s");
    escAt(exitPrompt);
    // A wait that polls the keyboard without ever blocking lets no fake
    // time pass and would hang the test; it fails it instead.
    keys.add("", [this] {
      if (++meter.pollsSinceIdle > 100'000)
        throw std::runtime_error("the keyboard is polled in a loop that never blocks");
      return false;
    });
  }
  int run() { return run(target); }
  int run(SerialPort& port) { return run(port, files); }
  int run(SerialPort& port, Files& fileService) {
    Platform platform{screen, keys, speaker, clock, fileService, port, meter, "", interactive};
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

  MeteredWaiter meter{clock};
  double start = 0;
};

}  // namespace hc11::test::robust
