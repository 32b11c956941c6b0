/*
 * Joins the fake devices into one Platform and runs the installer on it. Input is scripted by
 * conditions on the screen rather than by time: each key or action waits until its text is
 * showing.
 */
#include "support/run_fixture.h"

#include <stdexcept>

#include "control/driver.h"

namespace hc11::test {

RunDoubles::RunDoubles(const TargetProfile& p) : profile(p) {
  // A wait that polls the keyboard without ever blocking lets no fake time
  // pass and would hang the test; it fails it instead.
  keys.onPoll = [this] {
    if (++waiter.pollsSinceIdle > 100'000)
      throw std::runtime_error("the keyboard is polled in a loop that never blocks");
  };
}

bool RunDoubles::showing(const std::string& prompt) const {
  for (const auto& line : screen.lastLines(3))
    if (line.find(prompt) != std::string::npos) return true;
  return false;
}

void RunDoubles::keyAt(const std::string& prompt, Key key) {
  // The prompt is captured by value because the condition is evaluated long after this call has
  // returned.
  keys.add(std::move(key), [this, prompt] { return showing(prompt); });
}

void RunDoubles::typeAt(const std::string& prompt, std::string bytes) {
  keys.addTyped(std::move(bytes), [this, prompt] { return showing(prompt); });
}

int RunDoubles::run(SerialPort& port, Files& fileService, const std::string& commandTail) {
  Platform platform{screen, keys,   speaker,     clock,      fileService,
                    port,   waiter, commandTail, interactive};
  // The clock is not set back between runs, so elapsed() needs each run's own starting point.
  startedAt = clock.now;
  return runInstallation(profile, platform);
}

void RunDoubles::onceShown(const std::string& text, std::function<void()> action) {
  // This entry's condition always returns false, so its empty key never becomes due; the condition
  // serves only to run the action. `done` is set first so that an action that leads to another
  // poll does not start itself again.
  keys.add("", [this, text, action = std::move(action), done = false]() mutable {
    if (!done && screen.shows(text)) {
      done = true;
      action();
    }
    return false;
  });
}

}  // namespace hc11::test
