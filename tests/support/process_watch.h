// A program under test started and seen from outside: spawned with its
// output in a file, and through /proc its process below the terminal's
// shell, its state and CPU time, and the terminal's settings while it runs.
// For the end-to-end tests and the bench (Linux).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hc11::e2e {

// Starts argv[0] (a path; looked up in PATH when `searchPath`) with this
// process's environment, standard input from /dev/null and, when `output`
// is not empty, standard output and error into that file. Returns the
// process id, or -1 with errno set when it cannot be started.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& output,
                   bool searchPath = false);

// What /proc tells of a process.
struct ProcessState {
  char state = '?';  // R, S, T (stopped), Z...
  pid_t parent = 0;
  double cpuSeconds = 0;  // user + system
  double ageSeconds = 0;  // since it started
};

// What /proc/PID/stat says of `pid`; nothing once it has gone.
std::optional<ProcessState> processState(pid_t pid);

// The program `pid` runs, as /proc/PID/exe names it; empty if unknown.
std::string exeOf(pid_t pid);

// The process running `program` below `ancestor`, or -1. Tests run side by
// side, so the program's name alone does not tell which one is ours.
pid_t findDescendant(pid_t ancestor, const std::string& program);

// `stty -g` of the terminal on the process's standard input, read from
// outside the program.
std::string sttyOf(pid_t pid);

// Re-checks `condition` every few milliseconds until it holds, for things
// that give no event to wait on (a process's state in /proc). The limit is
// only a safety net.
bool eventually(const std::function<bool()>& condition, double limitSeconds = 10);

}  // namespace hc11::e2e
