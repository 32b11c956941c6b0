// A small job-control shell for the tests that stop, continue and end a
// program the way an interactive shell's job control does (POSIX).
//
// A program started on a fresh pseudo-terminal is in an orphaned process
// group, where SIGTSTP's default action is dropped; a shell with job control
// is what keeps a real one from being orphaned. The test binary itself plays
// that shell: started with the arguments and environment that JobShell
// gives, it runs the program as a job in a process group of its own, in the
// foreground, and notes each stop ("stopped N", N the signal) and continue
// ("continued") of it, a line each, in its report file. It also does, when
// asked:
// - SIGUSR1: what a shell does when a wrapper that forks (make, a script)
//   stopped before the program's handler ran: it takes the terminal back
//   first, then the program gets its SIGTSTP;
// - SIGUSR2: fg, the terminal to the job and SIGCONT.
// It ends with the job's status (128 + the signal when a signal ended it).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace hc11::e2e {

class JobShell {
 public:
  // What the shell does when its job stops.
  enum class OnStop {
    wait,      // nothing: the test sends SIGCONT itself
    fg,        // fg: the terminal to the job, SIGCONT
    bgThenFg,  // the first stop as bg (SIGCONT alone), every later one as fg
  };

  JobShell(std::string program, OnStop onStop);

  // The command line and the environment to start the shell with.
  std::vector<std::string> argv() const;
  std::vector<std::pair<std::string, std::string>> env() const;

  // The report so far.
  std::string report() const;
  // Waits until the report holds `times` lines that begin with `event`.
  bool seen(const std::string& event, int times = 1, double limitSeconds = 20) const;

  // The requests above, sent to the shell's process.
  static bool takeTerminalThenStop(pid_t shell);
  static bool foreground(pid_t shell);

 private:
  std::string program_;
  OnStop onStop_;
  test::TempDir dir_{"hc11jobs"};
  std::string reportPath_ = dir_.file("jobs");
};

}  // namespace hc11::e2e
