// One whole install, the unit every benchmark is made of: by kavlen or
// tormid in a terminal the way a person runs it, or by the plain C client
// straight on the target's link; each against its own hc11sim, checked
// against the target's EEPROM afterwards.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_meter.h"
#include "support/installer_texts.h"

namespace hc11::bench {

// The prompts are the tests' (tests/support/installer_texts.h).
using test::exitPrompt;
using test::modePrompt;
using test::resetPrompt;
inline constexpr double promptSafety = 30;  // seconds; only reached when something is wrong

struct Program {
  std::string name;
  std::string path;
  std::string target;  // hc11sim --target
  unsigned base = 0;   // EEPROM window
  unsigned capacity = 0;
  std::string envoy;  // the envoy file the program loads from its directory
};

Program kavlenProgram();
Program tormidProgram();

// The envoy file the build assembled for `p`.
std::string envoyPath(const Program& p);

// Every byte value, in an order that changes from one cell to the next.
std::vector<std::uint8_t> payload(unsigned n);

// Writes LATEST.S19 holding `data` at the program's window, and the
// program's envoy, into `dir`: what a person runs the program in.
void prepareWorkDir(const std::string& dir, const Program& p,
                    const std::vector<std::uint8_t>& data);

struct InstallResult {
  std::string simLog;
  std::vector<long long> turnarounds;
  // kavlen and tormid: from the mode key to the closing prompt. The client:
  // its whole life, wall time by this program's clock and CPU time from its
  // resource usage (no wake-ups).
  CpuWindow cpu;
};

// What runInstall calls around the measured span: `start` with the
// program's process id just before the mode key goes out, `stop` once the
// closing prompt is on the screen.
struct InstallWatch {
  std::function<void(pid_t)> start;
  std::function<void()> stop;
};

// One whole install the way a person does it: start the program in its
// directory, answer the mode prompt, wait for the end, press ESC.
InstallResult runInstall(const Program& p, char modeKey, unsigned n,
                         std::vector<std::string> simArgs, double safetySeconds,
                         const InstallWatch& watch = {});

// An install of `data` by the program with `args` on its command line, on
// a target whose EEPROM holds what an earlier install of `before` by the
// same program left there (soft, with the same `args`; an erased window
// when `before` is empty). The
// EEPROM must end up holding `data`; the log is the whole target's, both
// installs.
struct InstallPlan {
  char modeKey = 's';
  std::vector<std::uint8_t> data;
  std::vector<std::string> args;
  std::vector<std::uint8_t> before;
};
InstallResult runInstallPlan(const Program& p, const InstallPlan& plan,
                             std::vector<std::string> simArgs, double safetySeconds);

// The same install by bench/ref_client.c, straight on the target's link;
// `mode` is the mode byte (2 or 10). `wrapper`, when not empty, is a
// command the client runs under (looked up in PATH).
InstallResult runReference(const Program& p, unsigned n, std::vector<std::string> simArgs, int mode,
                           double safetySeconds, const std::vector<std::string>& wrapper = {});

// Throws Failure unless the target's EEPROM holds `data` and the target
// recorded one turnaround per data byte.
void checkTarget(const std::string& who, const std::vector<std::uint8_t>& data,
                 const std::vector<std::uint8_t>& dump, std::size_t turnarounds);

}  // namespace hc11::bench
