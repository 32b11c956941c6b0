// A whole program run on the test doubles, in a temporary directory of its
// own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/profile.h"
#include "platform/directory_files.h"
#include "support/doubles.h"
#include "support/scripted_target.h"
#include "support/srecords.h"
#include "support/temp_dir.h"

namespace hc11::test {

struct ProgramRun {
  explicit ProgramRun(const TargetProfile& p = kavlenProfile);

  // Presses `key` once the screen's last rows show `prompt`.
  void keyAt(const std::string& prompt, Key key);
  void escAt(const std::string& prompt) { keyAt(prompt, Key(1, escKey)); }

  // Runs the program to its end and returns the exit status.
  int start(const std::string& commandTail = "") { return run(target, files, commandTail); }
  // The same on any serial port or file service in place of the fixture's
  // own.
  int run(SerialPort& port) { return run(port, files); }
  int run(SerialPort& port, Files& fileService, const std::string& commandTail = "");
  // Fake seconds since the run started.
  double elapsed() const { return clock.now - startedAt; }
  // Calls `action` once, at the first keyboard poll after `text` is on the
  // screen. Keys are polled in every key wait and in the reset wait.
  void onceShown(const std::string& text, std::function<void()> action);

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
  double startedAt = 0;
};

}  // namespace hc11::test
