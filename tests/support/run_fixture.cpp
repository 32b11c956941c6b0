#include "support/run_fixture.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "control/driver.h"

namespace hc11::test {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("hc11-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << content;
}

ProgramRun::ProgramRun(const TargetProfile& p) : profile(p) {
  // A wait that polls the keyboard without ever blocking lets no fake time
  // pass and would hang the test; it fails it instead.
  keys.onPoll = [this] {
    if (++waiter.pollsSinceIdle > 100'000)
      throw std::runtime_error("the keyboard is polled in a loop that never blocks");
  };
}

void ProgramRun::keyAt(const std::string& prompt, Key key) {
  keys.add(std::move(key), [this, prompt] {
    for (const auto& line : screen.lastLines(3))
      if (line.find(prompt) != std::string::npos) return true;
    return false;
  });
}

int ProgramRun::run(SerialPort& port, Files& fileService, const std::string& commandTail) {
  Platform platform{screen, keys,   speaker,     clock,      fileService,
                    port,   waiter, commandTail, interactive};
  startedAt = clock.now;
  return runInstallation(profile, platform);
}

void ProgramRun::onceShown(const std::string& text, std::function<void()> action) {
  keys.add("", [this, text, action = std::move(action), done = false]() mutable {
    if (!done && screen.shows(text)) {
      done = true;
      action();
    }
    return false;
  });
}

}  // namespace hc11::test
