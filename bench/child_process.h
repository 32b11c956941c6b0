// Starting a helper program and waiting for it, with a bound on the wait.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process_watch.h"

namespace hc11::bench {

// Starts a helper program (see e2e::spawnProcess).
using e2e::spawnProcess;

// Waits for a spawned process, killing it after `seconds`; returns its exit
// status (128 + signal if killed). `usage`, when given, receives the CPU
// time the process used in its whole life.
int waitChild(pid_t pid, double seconds, rusage* usage = nullptr);

}  // namespace hc11::bench
