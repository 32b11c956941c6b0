// A whole program run on the test doubles, in a temporary directory of its
// own.
#pragma once

#include <filesystem>
#include <string>

#include "core/profile.h"
#include "platform/directory_files.h"
#include "support/doubles.h"
#include "support/scripted_target.h"
#include "support/srecords.h"

namespace hc11::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

struct ProgramRun {
  explicit ProgramRun(const TargetProfile& p = kavlenProfile);

  // Presses `key` once the screen's last rows show `prompt`.
  void keyAt(const std::string& prompt, Key key);
  void escAt(const std::string& prompt) { keyAt(prompt, Key(1, escKey)); }

  // Runs the program to its end and returns the exit status.
  int start(const std::string& commandTail = "");

  const TargetProfile& profile;
  TempDir dir;
  FakeClock clock;
  VirtualScreen screen;
  ScriptedKeyboard keys{clock};
  RecordingSpeaker speaker;
  DirectoryFiles files{dir.path().string()};
  ScriptedTarget target{clock};
  FakeWaiter waiter{clock};
  bool interactive = true;
};

}  // namespace hc11::test
