// hc11_bench's command line.
//
//   hc11_bench [--out DIR] [--runs N] [--idle-seconds S] [--skip-wire]
//              [--skip-fast] [--skip-turnaround] [--skip-idle] [--skip-calls]
//              [--skip-instructions] [--scale N]
//              [--kavlen PATH] [--tormid PATH] [--no-spin]
//
// --scale N: how many installs run at once in the scale section (64; 0
// leaves the section out).
//
// --kavlen and --tormid measure other builds of the programs (to compare a
// change) against the same simulator and reference client.
#pragma once

#include <string>
#include <vector>

#include "installs.h"

namespace hc11::bench {

// The command line's words, printed for --help and for a word it does not
// know.
extern const char* const usageText;

struct Options {
  bool help = false;  // --help or -h: the usage, and nothing run
  std::string outDir = ".";
  int runs = 5;
  double idleSeconds = 10;
  bool wire = true;
  bool fast = true;
  bool turnaround = true;
  bool idle = true;
  bool calls = true;
  bool instructions = true;  // needs valgrind; said so in the report when missing
  // The virtual machine of the driver tests; said so when it cannot run.
  bool drivers = true;
  int scale = 64;
  // hc11sim --spin for the wire and turnaround runs: the simulator polls
  // without sleeping, so the times it logs are not late by its own
  // wake-ups. --no-spin measures with a sleeping simulator, for comparison.
  bool spin = true;
  Program kavlen = kavlenProgram();
  Program tormid = tormidProgram();

  // `args` with --spin added when the simulator is to spin.
  std::vector<std::string> simArgs(std::vector<std::string> args) const;
};

// Throws Failure with the usage on anything it does not know.
Options parseOptions(int argc, char** argv);

}  // namespace hc11::bench
