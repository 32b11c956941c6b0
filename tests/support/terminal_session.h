// A program under test on a pseudo-terminal of its own, with a screen model
// fed from everything it prints and keys sent as a person types them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/dir_watch.h"
#include "support/screen_model.h"
#include "support/temp_dir.h"

namespace hc11::e2e {

struct SessionSetup {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  // Added to (or replacing in) the test's own environment. TERM defaults
  // to xterm unless given here.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unsetEnv;
  std::string workDir;  // empty: the test's current directory
  // Run the program as  sh -c 'stty -g >before; prog...; stty -g >after'
  // on the same terminal, so a test can check the terminal was restored.
  bool captureStty = false;
  int rows = 25;
  int cols = 80;
};

// A program running on a fresh pseudo-terminal (forkpty), with a screen
// model fed from everything it prints. All waits are event-driven: they
// return as soon as the awaited thing happens, and their timeouts are only
// safety limits.
class TerminalSession {
 public:
  explicit TerminalSession(SessionSetup setup);  // throws std::runtime_error
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void sendKeys(std::string_view bytes);

  // True once `text` is on the screen or in the scrollback; false if the
  // program ends (and its output is drained) without it, or on timeout.
  bool waitForText(std::string_view text, double timeoutSeconds = 30);
  bool waitFor(const std::function<bool(const ScreenModel&)>& condition,
               double timeoutSeconds = 30);

  // Exit code, 128 + signal number if killed, nothing on timeout.
  std::optional<int> waitForExit(double timeoutSeconds = 30);

  bool exited() const { return status_.has_value(); }
  pid_t pid() const { return pid_; }

  const ScreenModel& screen() const { return screen_; }
  std::vector<std::string> screenLines() const { return screen_.screenLines(); }
  std::vector<std::string> allLines() const { return screen_.allLines(); }
  // Everything the program wrote, as bytes.
  const std::string& output() const { return output_; }
  // Screen and scrollback as one text, for failure messages.
  std::string dump() const;

  // With captureStty: `stty -g` before and after the program; nothing if
  // that point was not reached.
  std::optional<std::string> sttyBefore() const;
  std::optional<std::string> sttyAfter() const;

 private:
  // Reads what is there; waits up to `timeoutMs` (-1: no limit) for output
  // or the exit. Returns false when there will be no more output.
  bool pump(int timeoutMs);
  void drain();
  void reap();

  SessionSetup setup_;
  std::unique_ptr<TempDir> dir_;
  int master_ = -1;
  int pidFd_ = -1;
  pid_t pid_ = -1;
  bool outputClosed_ = false;
  std::optional<int> status_;
  ScreenModel screen_;
  std::string output_;
};

}  // namespace hc11::e2e
