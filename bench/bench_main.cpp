// hc11_bench: how close kavlen and tormid come to what the line allows, how
// quickly they answer an echo, and what they cost the machine while they
// wait. Run by `make bench`; a benchmark, never a test: it reports figures
// and its goals, and fails only when a run itself goes wrong. The command
// line is in options.h.

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "bench_support.h"
#include "calls_bench.h"
#include "driver_bench.h"
#include "fast_bench.h"
#include "idle_bench.h"
#include "instructions_bench.h"
#include "options.h"
#include "report.h"
#include "scale_bench.h"
#include "support/sim_process.h"
#include "turnaround_bench.h"
#include "wire_bench.h"

namespace hc11::bench {
namespace {

int run(int argc, char** argv) {
  // Ended by a signal (Ctrl-C, kill), it takes its simulators with it.
  e2e::endSimulatorsOnSignal();
  const Options opt = parseOptions(argc, argv);
  if (opt.help) {
    std::cout << usageText << "\n";
    return 0;
  }
  std::filesystem::create_directories(opt.outDir);
  Report report;
  report.text() << "hc11_bench: " << opt.kavlen.path << ", " << opt.tormid.path << ", hc11sim "
                << HC11SIM_PATH << "\nload average at the start: " << loadAverage() << "\n";
  if (opt.wire) runWireSection(opt, report);
  if (opt.fast) runFastSection(opt, report);
  if (opt.turnaround) runTurnaroundSection(opt, report);
  if (opt.idle) runIdleSection(opt, report);
  if (opt.calls) runCallsSection(opt, report);
  if (opt.instructions) runInstructionsSection(opt, report);
  if (opt.scale > 0) runScaleSection(opt, report);
  if (opt.drivers) runDriverSection(opt, report);

  const std::string text = report.finish();
  std::cout << text << std::flush;
  writeText(opt.outDir + "/results.txt", text);
  std::cout << "(also in " << opt.outDir << "/results.txt)\n";
  return 0;
}

}  // namespace
}  // namespace hc11::bench

int main(int argc, char** argv) {
  try {
    return hc11::bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hc11_bench: %s\n", e.what());
    return 1;
  }
}
