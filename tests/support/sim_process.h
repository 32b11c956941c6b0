// hc11sim as a child process of a test, with its link, log and EEPROM dump
// in a directory of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/dir_watch.h"
#include "support/temp_dir.h"

namespace hc11::e2e {

struct SimSetup {
  std::string simPath;        // the hc11sim binary
  std::string target = "e2";  // e2 or a1
  std::vector<std::string> extraArgs;
};

// hc11sim running as a child process, with its link, log, dump and
// turnaround file in a private temporary directory. The constructor returns
// once the link exists, so a host can open it straight away.
class SimProcess {
 public:
  explicit SimProcess(SimSetup setup,
                      double startTimeoutSeconds = 30);  // throws std::runtime_error
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  std::string directory() const { return dir_.path().string(); }
  std::string linkPath() const { return dir_.file("ttyHC11"); }
  std::string logPath() const { return dir_.file("sim.log"); }
  std::string dumpPath() const { return dir_.file("eeprom.bin"); }
  std::string turnaroundPath() const { return dir_.file("turnaround.csv"); }
  std::string outputPath() const { return dir_.file("sim.out"); }
  // A file name in the private directory, for envoy files and the like.
  std::string file(const std::string& name) const { return dir_.file(name); }
  pid_t pid() const { return pid_; }

  std::string log() const { return readFile(logPath()); }
  std::vector<std::uint8_t> dump() const { return readBinaryFile(dumpPath()); }
  std::vector<long long> turnarounds() const;

  // Waits until the log holds `text` at least `times` times.
  bool waitForLog(std::string_view text, double timeoutSeconds = 30, int times = 1) const;

  // SIGTERM, then the exit status (128 + signal if killed); nothing on
  // timeout.
  std::optional<int> stop(double timeoutSeconds = 30);
  // Exit status if it has ended on its own (e.g. on bad arguments).
  std::optional<int> waitForExit(double timeoutSeconds = 30);
  bool running() const { return !status_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  std::optional<int> status_;
};

int countOccurrences(std::string_view haystack, std::string_view needle);

// For a program that starts simulators and may itself be ended by a signal
// (the bench): SIGINT, SIGTERM and SIGHUP first send SIGTERM to every
// hc11sim a SimProcess started and has not reaped, then end the program as
// the signal would have.
void endSimulatorsOnSignal();

}  // namespace hc11::e2e
