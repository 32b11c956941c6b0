// What a process costs the machine: its CPU time, its wake-ups, and a meter
// that takes both over a window of wall time.
#pragma once

#include <sys/types.h>

#include <optional>

namespace hc11::bench {

// CPU time a process has used so far, all its threads, in nanoseconds: the
// scheduler's own count (/proc/PID/task/*/schedstat) where the kernel keeps
// it, else utime + stime from /proc/PID/stat in clock ticks.
struct CpuReading {
  long long nanos = 0;
  bool fromSchedstat = false;
  long long contextSwitches = 0;  // voluntary and not, from /proc/PID/status; each a wake-up
};
std::optional<CpuReading> readCpu(pid_t pid);

// Seconds on CLOCK_MONOTONIC, the clock hc11sim stamps its log with.
double monotonicSeconds();

// A process's CPU time and wake-ups over a span of wall time.
struct CpuWindow {
  double wallSeconds = 0;
  long long cpuNanos = 0;
  bool fromSchedstat = false;
  long long contextSwitches = 0;

  double fraction() const {
    return wallSeconds > 0 ? static_cast<double>(cpuNanos) / 1e9 / wallSeconds : 0;
  }
};

// Started on a running process; stop() gives what it used since. Throws
// Failure when the process's figures cannot be read.
class CpuMeter {
 public:
  explicit CpuMeter(pid_t pid);
  CpuWindow stop() const;

 private:
  pid_t pid_;
  CpuReading start_;
  double startWall_ = 0;
};

}  // namespace hc11::bench
