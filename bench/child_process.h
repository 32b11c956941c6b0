// Starting a helper program and waiting for it, with a bound on the wait.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace hc11::bench {

// Starts argv[0] (a path; looked up in PATH when `searchPath`) with the
// bench's environment, standard input from /dev/null and, when `output` is
// not empty, standard output and error into that file. Returns the process
// id, or -1 when it cannot be started.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& output,
                   bool searchPath = false);

// Waits for a spawned process, killing it after `seconds`; returns its exit
// status (128 + signal if killed). `usage`, when given, receives the CPU
// time the process used in its whole life.
int waitChild(pid_t pid, double seconds, rusage* usage = nullptr);

}  // namespace hc11::bench
