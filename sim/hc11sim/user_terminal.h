// The user's terminal on standard input, used only while hc11sim has it: a
// job started with & (or stopped and sent on with bg) leaves the terminal
// to the shell and to whatever runs in the foreground, an installer among
// them.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace hc11::sim {

// Whether the terminal on `fd` is this process's: its foreground process
// group is ours. False for anything that is not a terminal.
bool ownsTerminal(int fd);

// Whether hc11sim may write on `fd` now: it is no terminal (a file, a pipe),
// or a terminal whose foreground is hc11sim's.
bool mayWrite(int fd);

// Whether the log may have a copy on stderr now: as mayWrite, and where
// stderr is a terminal, the keys too come from it. A job started with its
// input elsewhere (from /dev/null, as a script's & does) shares the
// terminal with what runs in the foreground, an installer's screen.
bool logMayUseStderr();

// The one line on stdout that tells a person or a script where the host
// finds the target, once it is there: "hc11sim: PATH -> /dev/pts/N". Also
// from a job in the background (a terminal with TOSTOP set does not stop
// it: SIGTTOU is held off), so that a script can wait for it.
void printLinkLine(const std::string& link, const std::string& slave);

// Standard input's terminal in the mode hc11sim reads its keys in, taken
// while hc11sim owns it and put back as it was.
class UserTerminal {
 public:
  enum class Mode {
    keys,  // no line editing, no echo; Ctrl-C and Ctrl-Z keep their signals
    raw,   // every key as it is, Ctrl-C among them; output unchanged
  };
  explicit UserTerminal(Mode mode);
  ~UserTerminal();
  UserTerminal(const UserTerminal&) = delete;
  UserTerminal& operator=(const UserTerminal&) = delete;

  // Standard input is a terminal (hc11sim's or not).
  bool isTerminal() const { return isTerminal_; }
  // Takes the terminal into the mode if hc11sim owns it now and has not
  // taken it yet; gives it back if another job has it in the foreground.
  // Returns whether the keys are hc11sim's now.
  bool update();
  bool taken() const { return taken_; }
  // The settings it first found, back on the terminal if hc11sim owns it
  // (a shell that has taken the terminal over has put its own there).
  void giveBack();

 private:
  Mode mode_;
  bool isTerminal_;
  bool taken_ = false;
  std::optional<termios> original_;
};

}  // namespace hc11::sim
