#include "installs.h"

#include <algorithm>
#include <optional>

#include "bench_support.h"
#include "child_process.h"
#include "support/sim_process.h"
#include "support/srecords.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace hc11::bench {

using e2e::SessionSetup;
using e2e::SimProcess;
using e2e::TempDir;
using e2e::TerminalSession;

Program kavlenProgram() { return {"kavlen", KAVLEN_PATH, "e2", 0xF800, 2048, "kavlen.BIN"}; }
Program tormidProgram() { return {"tormid", TORMID_PATH, "a1", 0xB600, 512, "tormid.BIN"}; }

std::string envoyPath(const Program& p) { return std::string(ENVOY_DIR) + "/" + p.envoy; }

std::vector<std::uint8_t> payload(unsigned n) {
  std::vector<std::uint8_t> bytes(n);
  for (unsigned i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + 7);
  return bytes;
}

void prepareWorkDir(const std::string& dir, const Program& p,
                    const std::vector<std::uint8_t>& data) {
  writeText(dir + "/LATEST.S19", test::srecords(data, p.base, 32));
  e2e::writeBinaryFile(dir + "/" + p.envoy, e2e::readBinaryFile(envoyPath(p)));
}

void checkTarget(const std::string& who, const std::vector<std::uint8_t>& data,
                 const std::vector<std::uint8_t>& dump, std::size_t turnarounds) {
  if (dump.size() < data.size() || !std::equal(data.begin(), data.end(), dump.begin()))
    throw Failure(who + ": the target's EEPROM does not hold the program");
  if (turnarounds != data.size()) {
    throw Failure(who + ": the target recorded " + std::to_string(turnarounds) +
                  " turnarounds, not " + std::to_string(data.size()));
  }
}

InstallResult runInstall(const Program& p, char modeKey, unsigned n,
                         std::vector<std::string> simArgs, double safetySeconds,
                         const InstallWatch& watch) {
  TempDir work("hc11bench");
  const auto data = payload(n);
  prepareWorkDir(work.path(), p, data);
  SimProcess sim({HC11SIM_PATH, p.target, std::move(simArgs)});
  if (!sim.running()) throw Failure("hc11sim did not start: " + e2e::readFile(sim.outputPath()));

  SessionSetup setup;
  setup.argv = {p.path};
  setup.env = {{"HC11_COM1", sim.linkPath()}};
  setup.workDir = work.path();
  TerminalSession session(setup);
  if (!session.waitForText(modePrompt, promptSafety))
    throw Failure(p.name + " did not reach the mode prompt:\n" + session.dump());

  if (watch.start) watch.start(session.pid());
  CpuMeter meter(session.pid());
  session.sendKeys(std::string(1, modeKey));
  if (!session.waitForText(exitPrompt, safetySeconds)) {
    throw Failure(p.name + " did not finish the install:\n" + lastLines(session.dump(), 12) +
                  "target log:\n" + lastLines(sim.log(), 12));
  }
  InstallResult result;
  result.cpu = meter.stop();
  if (watch.stop) watch.stop();
  session.sendKeys("\x1b");
  const auto status = session.waitForExit(promptSafety);
  if (status != 0) {
    throw Failure(p.name + " ended with status " + (status ? std::to_string(*status) : "(none)") +
                  ":\n" + lastLines(session.dump(), 12));
  }
  sim.stop();
  result.simLog = sim.log();
  result.turnarounds = sim.turnarounds();
  checkTarget(p.name, data, sim.dump(), result.turnarounds.size());
  return result;
}

namespace {

// The program in `dir` through one install on `sim`, from the mode key to
// its end; returns the CPU window from the key to the closing prompt.
CpuWindow driveOnce(const Program& p, const std::string& dir, SimProcess& sim, char modeKey,
                    const std::vector<std::string>& args, double safetySeconds) {
  SessionSetup setup;
  setup.argv = {p.path};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.env = {{"HC11_COM1", sim.linkPath()}};
  setup.workDir = dir;
  TerminalSession session(setup);
  if (!session.waitForText(modePrompt, promptSafety))
    throw Failure(p.name + " did not reach the mode prompt:\n" + session.dump());
  CpuMeter meter(session.pid());
  session.sendKeys(std::string(1, modeKey));
  if (!session.waitForText(exitPrompt, safetySeconds)) {
    throw Failure(p.name + " did not finish the install:\n" + lastLines(session.dump(), 12) +
                  "target log:\n" + lastLines(sim.log(), 12));
  }
  const CpuWindow cpu = meter.stop();
  session.sendKeys("\x1b");
  const auto status = session.waitForExit(promptSafety);
  if (status != 0) {
    throw Failure(p.name + " ended with status " + (status ? std::to_string(*status) : "(none)") +
                  ":\n" + lastLines(session.dump(), 12));
  }
  return cpu;
}

}  // namespace

InstallResult runInstallPlan(const Program& p, const InstallPlan& plan,
                             std::vector<std::string> simArgs, double safetySeconds) {
  SimProcess sim({HC11SIM_PATH, p.target, std::move(simArgs)});
  if (!sim.running()) throw Failure("hc11sim did not start: " + e2e::readFile(sim.outputPath()));
  if (!plan.before.empty()) {
    TempDir first("hc11bench");
    prepareWorkDir(first.path(), p, plan.before);
    (void)driveOnce(p, first.path(), sim, 's', plan.args, safetySeconds);
    if (!sim.waitForLog("program started", promptSafety, 1))
      throw Failure(p.name + ": the first program did not start:\n" + lastLines(sim.log(), 12));
  }
  TempDir work("hc11bench");
  prepareWorkDir(work.path(), p, plan.data);
  InstallResult result;
  result.cpu = driveOnce(p, work.path(), sim, plan.modeKey, plan.args, safetySeconds);
  if (!sim.waitForLog("program started", promptSafety, plan.before.empty() ? 1 : 2))
    throw Failure(p.name + ": the program did not start:\n" + lastLines(sim.log(), 12));
  sim.stop();
  result.simLog = sim.log();
  result.turnarounds = sim.turnarounds();
  const auto dump = sim.dump();
  if (dump.size() < plan.data.size() ||
      !std::equal(plan.data.begin(), plan.data.end(), dump.begin()))
    throw Failure(p.name + ": the target's EEPROM does not hold the program");
  return result;
}

InstallResult runReference(const Program& p, unsigned n, std::vector<std::string> simArgs, int mode,
                           double safetySeconds, const std::vector<std::string>& wrapper) {
  TempDir work("hc11bench");
  const auto data = payload(n);
  const std::string dataFile = work.file("data.bin");
  e2e::writeBinaryFile(dataFile, data);
  SimProcess sim({HC11SIM_PATH, p.target, std::move(simArgs)});
  if (!sim.running()) throw Failure("hc11sim did not start: " + e2e::readFile(sim.outputPath()));

  const std::string output = work.file("ref.out");
  const double start = monotonicSeconds();
  std::vector<std::string> argv = wrapper;
  for (std::string arg :
       {std::string(REF_CLIENT_PATH), sim.linkPath(), envoyPath(p), dataFile, std::to_string(mode)})
    argv.push_back(std::move(arg));
  const pid_t pid = spawnProcess(argv, output, !wrapper.empty());
  if (pid < 0) throw Failure("cannot start " + argv[0]);
  rusage usage{};
  const int status = waitChild(pid, safetySeconds, &usage);
  InstallResult result;
  result.cpu.wallSeconds = monotonicSeconds() - start;
  auto nanos = [](const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL +
           static_cast<long long>(t.tv_usec) * 1000LL;
  };
  result.cpu.cpuNanos = nanos(usage.ru_utime) + nanos(usage.ru_stime);
  if (status != 0) {
    throw Failure("hc11_ref_client ended with status " + std::to_string(status) + ": " +
                  e2e::readFile(output) + "\ntarget log:\n" + lastLines(sim.log(), 12));
  }
  if (!sim.waitForLog("data " + std::to_string(n) + " bytes", promptSafety))
    throw Failure("the target did not log the end of the reference install");
  sim.stop();
  result.simLog = sim.log();
  result.turnarounds = sim.turnarounds();
  checkTarget("hc11_ref_client", data, sim.dump(), result.turnarounds.size());
  return result;
}

}  // namespace hc11::bench
