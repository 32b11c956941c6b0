#include "support/run_fixture.h"

#include <fstream>
#include <random>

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

ProgramRun::ProgramRun(const TargetProfile& p) : profile(p) {}

void ProgramRun::keyAt(const std::string& prompt, Key key) {
  keys.add(std::move(key), [this, prompt] {
    for (const auto& line : screen.lastLines(3))
      if (line.find(prompt) != std::string::npos) return true;
    return false;
  });
}

int ProgramRun::start(const std::string& commandTail) {
  Platform platform{screen, keys, speaker, clock, files, target, waiter, commandTail, interactive};
  return runInstallation(profile, platform);
}

}  // namespace hc11::test
