// A whole program run on the test doubles: RunDoubles holds the doubles and
// runs the installer on them with any file service; ProgramRun adds a
// temporary directory of its own as the current directory.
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

struct RunDoubles {
  explicit RunDoubles(const TargetProfile& p);
  RunDoubles(const RunDoubles&) = delete;
  RunDoubles& operator=(const RunDoubles&) = delete;

  // Presses `key` once the screen's last rows show `prompt`.
  void keyAt(const std::string& prompt, Key key);
  void escAt(const std::string& prompt) { keyAt(prompt, Key(1, escKey)); }
  // Types `bytes` as a terminal sends them once the screen's last rows show
  // `prompt`.
  void typeAt(const std::string& prompt, std::string bytes);

  // True when the screen's last rows show `prompt`.
  bool showing(const std::string& prompt) const;

  // Runs the program to its end on `port` and `fileService` and returns
  // the exit status.
  int run(SerialPort& port, Files& fileService, const std::string& commandTail = "");
  // Fake seconds since the run started.
  double elapsed() const { return clock.now - startedAt; }
  // Calls `action` once, at the first keyboard poll after `text` is on the
  // screen. Keys are polled in every key wait and in the reset wait.
  void onceShown(const std::string& text, std::function<void()> action);

  const TargetProfile& profile;
  FakeClock clock;
  VirtualScreen screen{&clock};
  ScriptedKeyboard keys{clock};
  RecordingSpeaker speaker;
  ScriptedTarget target{clock};
  FakeWaiter waiter{clock};
  bool interactive = true;
  double startedAt = 0;
};

struct ProgramRun : RunDoubles {
  explicit ProgramRun(const TargetProfile& p = kavlenProfile) : RunDoubles(p) {}

  // Runs the program to its end and returns the exit status.
  int start(const std::string& commandTail = "") { return run(target, files, commandTail); }
  // The same on any serial port or file service in place of the fixture's
  // own.
  using RunDoubles::run;
  int run(SerialPort& port) { return run(port, files); }

  TempDir dir;
  DirectoryFiles files{dir.path().string()};
};

}  // namespace hc11::test
