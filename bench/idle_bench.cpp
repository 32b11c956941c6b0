#include "idle_bench.h"

#include <cstdio>

#include "bench_support.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace hc11::bench {

using e2e::ScreenModel;
using e2e::SessionSetup;
using e2e::SimProcess;
using e2e::TempDir;
using e2e::TerminalSession;

void runIdleSection(const Options& opt, Report& report) {
  const Program& kavlen = opt.kavlen;
  const double waitSeconds = opt.idleSeconds;
  std::fprintf(stderr, "kavlen in its reset wait for %.0f s ...\n", waitSeconds);
  TempDir work("hc11bench");
  prepareWorkDir(work.path(), kavlen, payload(kavlen.capacity));
  // The reset comes a minute after the port is set up: longer than the
  // measurement, so kavlen spends all of it in its reset wait.
  SimProcess sim({HC11SIM_PATH, kavlen.target, {"--idle-reset", "0", "--reset-delay", "60000"}});
  if (!sim.running()) throw Failure("hc11sim did not start: " + e2e::readFile(sim.outputPath()));
  SessionSetup setup;
  setup.argv = {kavlen.path};
  setup.env = {{"HC11_COM1", sim.linkPath()}};
  setup.workDir = work.path();
  TerminalSession session(setup);
  if (!session.waitForText(modePrompt, promptSafety))
    throw Failure("kavlen did not reach the mode prompt:\n" + session.dump());
  session.sendKeys("s");
  if (!session.waitForText(resetPrompt, promptSafety) ||
      !sim.waitForLog("host opened the port", promptSafety))
    throw Failure("kavlen did not reach the reset wait:\n" + session.dump());
  auto never = [](const ScreenModel&) { return false; };
  session.waitFor(never, 0.2);  // what follows the prompt is drawn and flushed

  CpuMeter meter(session.pid());
  session.waitFor(never, waitSeconds);
  const CpuWindow cpu = meter.stop();
  if (session.exited()) throw Failure("kavlen ended during its reset wait:\n" + session.dump());
  if (sim.log().find("reset 1") != std::string::npos)
    throw Failure("the target was reset during the measurement; the wait was not a reset wait");
  session.sendKeys("\x1b");
  const auto status = session.waitForExit(promptSafety);
  if (status != 3) {
    throw Failure("kavlen left the reset wait with status " +
                  (status ? std::to_string(*status) : std::string("(none)")) + ", not 3");
  }
  report.cpuRow(format("reset wait, %.0f s (hc11sim --reset-delay 60000)", waitSeconds), cpu, true);
}

}  // namespace hc11::bench
