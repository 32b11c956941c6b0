#include "support/run_fixture.h"

#include <fstream>
#include <random>

#include "control/driver.h"

namespace hc11::test {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("hc11-test-" + std::to_string(rd()) + "-" +
                                                    std::to_string(rd()));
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

std::string srecordData(int count) {
  std::string data;
  for (int i = 0; i < count; ++i) data += static_cast<char>(i & 0xFF);
  return data;
}

std::string srecordFile(int count, unsigned address) {
  static const char* hex = "0123456789ABCDEF";
  auto byteHex = [](unsigned v) { return std::string{hex[(v >> 4) & 15], hex[v & 15]}; };
  std::string out;
  for (int done = 0; done < count;) {
    const int n = std::min(16, count - done);
    const unsigned a = (address + static_cast<unsigned>(done)) & 0xFFFF;
    unsigned sum = static_cast<unsigned>(n + 3) + (a >> 8) + (a & 0xFF);
    std::string line = "S1" + byteHex(static_cast<unsigned>(n + 3)) + byteHex(a >> 8) + byteHex(a & 0xFF);
    for (int i = 0; i < n; ++i) {
      const unsigned v = static_cast<unsigned>(done + i) & 0xFF;
      sum += v;
      line += byteHex(v);
    }
    line += byteHex(~sum & 0xFF);
    out += line + "\r\n";
    done += n;
  }
  return out + "S9030000FC\r\n";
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
