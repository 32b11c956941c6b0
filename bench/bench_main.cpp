// hc11_bench: how close kavlen and tormid come to what the line allows, how
// quickly they answer an echo, and what they cost the machine while they
// wait. Run by `make bench`; a benchmark, never a test: it reports figures
// and its goals, and fails only when a run itself goes wrong.
//
//   hc11_bench [--out DIR] [--runs N] [--idle-seconds S] [--skip-wire]
//              [--skip-turnaround] [--skip-idle] [--kavlen PATH] [--tormid PATH]
//              [--no-spin]
//
// --kavlen and --tormid measure other builds of the programs (to compare a
// change) against the same simulator and reference client.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measurements.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

extern char** environ;

namespace hc11::bench {
namespace {

using e2e::ScreenModel;
using e2e::SessionSetup;
using e2e::SimProcess;
using e2e::SimSetup;
using e2e::TempDir;
using e2e::TerminalSession;

constexpr std::string_view modePrompt = "Press [ESC] if you do not want to proceed";
constexpr std::string_view resetPrompt = "Press RESET button";
constexpr std::string_view donePrompt = "Press [ESC] to return to editor.";
// hc11sim logs this when boot byte 0 has shifted in: a hold-back of 0 ms on
// echo 1 changes nothing on the line and gives that moment a log line.
constexpr std::string_view bootByte0Marker = "fault: echo 1 (boot byte 0) late by 0 ms";
constexpr double promptSafety = 30;  // seconds; only reached when something is wrong

struct Program {
  std::string name;
  std::string path;
  std::string target;  // hc11sim --target
  unsigned base = 0;   // EEPROM window
  unsigned capacity = 0;
  std::string envoy;  // the envoy file the program loads from its directory
};

// The paths may be replaced from the command line before anything runs.
Program kavlen{"kavlen", KAVLEN_PATH, "e2", 0xF800, 2048, "kavlen.BIN"};
Program tormid{"tormid", TORMID_PATH, "a1", 0xB600, 512, "tormid.BIN"};
// hc11sim --spin for the wire and turnaround runs: the simulator polls
// without sleeping, so the times it logs are not late by its own wake-ups.
// --no-spin measures with a sleeping simulator, for comparison.
bool spinSim = true;

std::string envoyPath(const Program& p) { return std::string(ENVOY_DIR) + "/" + p.envoy; }

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string format(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string lastLines(const std::string& text, std::size_t n) {
  std::size_t pos = text.size();
  for (std::size_t i = 0; i <= n && pos != std::string::npos && pos > 0; ++i)
    pos = text.rfind('\n', pos - 1);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

// Every byte value, in an order that changes from one cell to the next.
std::vector<std::uint8_t> payload(unsigned n) {
  std::vector<std::uint8_t> bytes(n);
  for (unsigned i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + 7);
  return bytes;
}

// S1 records of 32 bytes and an S9, each line ending in CR LF as the
// programs read them.
std::string srecords(unsigned base, const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t off = 0; off < bytes.size(); off += 32) {
    const std::size_t len = std::min<std::size_t>(32, bytes.size() - off);
    const unsigned address = base + static_cast<unsigned>(off);
    unsigned sum = static_cast<unsigned>(len + 3) + (address >> 8) + (address & 0xFF);
    std::string line = format("S1%02X%04X", static_cast<unsigned>(len + 3), address);
    for (std::size_t i = 0; i < len; ++i) {
      line += format("%02X", unsigned{bytes[off + i]});
      sum += bytes[off + i];
    }
    text += line + format("%02X\r\n", ~sum & 0xFFu);
  }
  return text + "S9030000FC\r\n";
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw Failure("cannot write " + path);
}

// A directory holding LATEST.S19 and the program's envoy, as a person
// would run it in.
void prepareWorkDir(const TempDir& dir, const Program& p, const std::vector<std::uint8_t>& data) {
  writeText(dir.file("LATEST.S19"), srecords(p.base, data));
  e2e::writeBinaryFile(dir.file(p.envoy), e2e::readBinaryFile(envoyPath(p)));
}

struct CpuWindow {
  double wallSeconds = 0;
  long long cpuNanos = 0;
  bool fromSchedstat = false;
  long long contextSwitches = 0;

  double fraction() const {
    return wallSeconds > 0 ? static_cast<double>(cpuNanos) / 1e9 / wallSeconds : 0;
  }
};

class CpuMeter {
 public:
  explicit CpuMeter(pid_t pid) : pid_(pid) {
    auto r = readCpu(pid_);
    if (!r) throw Failure("cannot read the CPU time of process " + std::to_string(pid_));
    start_ = *r;
    startWall_ = monotonicSeconds();
  }
  CpuWindow stop() const {
    auto r = readCpu(pid_);
    if (!r) throw Failure("cannot read the CPU time of process " + std::to_string(pid_));
    return {monotonicSeconds() - startWall_, r->nanos - start_.nanos,
            r->fromSchedstat && start_.fromSchedstat, r->contextSwitches - start_.contextSwitches};
  }

 private:
  pid_t pid_;
  CpuReading start_;
  double startWall_ = 0;
};

struct InstallResult {
  std::string simLog;
  std::vector<long long> turnarounds;
  CpuWindow cpu;  // from the mode key to the closing prompt
};

// One whole install the way a person does it: start the program in its
// directory, answer the mode prompt, wait for the end, press ESC.
InstallResult runInstall(const Program& p, char modeKey, unsigned n,
                         std::vector<std::string> simArgs, double safetySeconds) {
  TempDir work("hc11bench");
  const auto data = payload(n);
  prepareWorkDir(work, p, data);
  SimProcess sim({HC11SIM_PATH, p.target, std::move(simArgs)});
  if (!sim.running())
    throw Failure("hc11sim did not start: " + e2e::readTextFile(sim.outputPath()));

  SessionSetup setup;
  setup.argv = {p.path};
  setup.env = {{"HC11_COM1", sim.linkPath()}};
  setup.workDir = work.path();
  TerminalSession session(setup);
  if (!session.waitForText(modePrompt, promptSafety))
    throw Failure(p.name + " did not reach the mode prompt:\n" + session.dump());

  CpuMeter meter(session.pid());
  session.sendKeys(std::string(1, modeKey));
  if (!session.waitForText(donePrompt, safetySeconds)) {
    throw Failure(p.name + " did not finish the install:\n" + lastLines(session.dump(), 12) +
                  "target log:\n" + lastLines(sim.log(), 12));
  }
  InstallResult result;
  result.cpu = meter.stop();
  session.sendKeys("\x1b");
  const auto status = session.waitForExit(promptSafety);
  if (status != 0) {
    throw Failure(p.name + " ended with status " + (status ? std::to_string(*status) : "(none)") +
                  ":\n" + lastLines(session.dump(), 12));
  }
  sim.stop();
  result.simLog = sim.log();
  result.turnarounds = sim.turnarounds();
  const auto dump = sim.dump();
  if (dump.size() < n || !std::equal(data.begin(), data.end(), dump.begin()))
    throw Failure(p.name + ": the target's EEPROM does not hold the program");
  if (result.turnarounds.size() != n) {
    throw Failure(p.name + ": the target recorded " + std::to_string(result.turnarounds.size()) +
                  " turnarounds, not " + std::to_string(n));
  }
  return result;
}

// Waits for a spawned process, killing it after `seconds`; returns its exit
// status (128 + signal if killed).
int waitChild(pid_t pid, double seconds) {
  const int pidFd = e2e::openPidFd(pid);
  if (pidFd >= 0) {
    pollfd p{pidFd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) ::kill(pid, SIGKILL);
    ::close(pidFd);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The same install by the plain C host, straight on the target's link.
InstallResult runReference(const Program& p, unsigned n, std::vector<std::string> simArgs, int mode,
                           double safetySeconds) {
  TempDir work("hc11bench");
  const auto data = payload(n);
  const std::string dataFile = work.file("data.bin");
  e2e::writeBinaryFile(dataFile, data);
  SimProcess sim({HC11SIM_PATH, p.target, std::move(simArgs)});
  if (!sim.running())
    throw Failure("hc11sim did not start: " + e2e::readTextFile(sim.outputPath()));

  std::vector<std::string> argv = {REF_CLIENT_PATH, sim.linkPath(), envoyPath(p), dataFile,
                                   std::to_string(mode)};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string output = work.file("ref.out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw Failure(std::string("cannot start hc11_ref_client: ") + std::strerror(rc));
  const double start = monotonicSeconds();
  const int status = waitChild(pid, safetySeconds);
  InstallResult result;
  result.cpu.wallSeconds = monotonicSeconds() - start;
  if (status != 0) {
    throw Failure("hc11_ref_client ended with status " + std::to_string(status) + ": " +
                  e2e::readTextFile(output) + "\ntarget log:\n" + lastLines(sim.log(), 12));
  }
  if (!sim.waitForLog("data " + std::to_string(n) + " bytes", promptSafety))
    throw Failure("the target did not log the end of the reference install");
  sim.stop();
  result.simLog = sim.log();
  result.turnarounds = sim.turnarounds();
  const auto dump = sim.dump();
  if (dump.size() < n || !std::equal(data.begin(), data.end(), dump.begin()))
    throw Failure("hc11_ref_client: the target's EEPROM does not hold the program");
  if (result.turnarounds.size() != n) {
    throw Failure("hc11_ref_client: the target recorded " +
                  std::to_string(result.turnarounds.size()) + " turnarounds, not " +
                  std::to_string(n));
  }
  return result;
}

// ---- the three parts ------------------------------------------------------

struct WireCase {
  const Program* program;  // the target's profile, and the program unless `reference`
  char key;
  const char* modeName;
  Micros cellTime;
  bool reference = false;  // hc11_ref_client instead of the program
};

struct WireResult {
  WireCase what;
  WireSpan span;
  Micros limit = 0;
  std::optional<CpuWindow> cpu;
  double driverSeconds = 0;  // ref_client: from its start to its exit, by this program's clock
};

std::string clientName(const WireCase& c) { return c.reference ? "ref_client" : c.program->name; }

WireResult runWire(const WireCase& c) {
  const Program& p = *c.program;
  const Micros limit = wireLimit(p.capacity, c.cellTime);
  std::fprintf(stderr, "  %s %s, %u bytes: about %.0f s ...\n", clientName(c).c_str(), c.modeName,
               p.capacity, static_cast<double>(limit) / 1e6 + (c.reference ? 0.1 : 1.5));
  const double safety = 3.0 * static_cast<double>(limit) / 1e6 + 30;
  std::vector<std::string> simArgs = {"--wire",     "--idle-reset", "0",  "--envoy",
                                      envoyPath(p), "--late-echo",  "1=0"};
  if (spinSim) simArgs.push_back("--spin");
  const auto run = c.reference ? runReference(p, p.capacity, simArgs,
                                              static_cast<int>(c.cellTime / 1000), safety)
                               : runInstall(p, c.key, p.capacity, simArgs, safety);
  WireResult r{c, wireSpan(parseSimLog(run.simLog), bootByte0Marker, p.capacity, c.cellTime), limit,
               std::nullopt};
  if (c.reference)
    r.driverSeconds = run.cpu.wallSeconds;
  else
    r.cpu = run.cpu;
  if (run.simLog.find("envoy matches") == std::string::npos)
    r.span.problems.push_back("the target did not log \"envoy matches\"");
  return r;
}

struct TurnaroundRun {
  std::string client;
  int run = 0;
  std::vector<long long> values;
  Percentiles stats;
  std::optional<CpuWindow> cpu;  // kavlen only
};

struct IdleResult {
  CpuWindow cpu;
};

IdleResult runIdle(double seconds) {
  TempDir work("hc11bench");
  prepareWorkDir(work, kavlen, payload(kavlen.capacity));
  // The reset comes a minute after the port is set up: longer than the
  // measurement, so kavlen spends all of it in its reset wait.
  SimProcess sim({HC11SIM_PATH, kavlen.target, {"--idle-reset", "0", "--reset-delay", "60000"}});
  if (!sim.running())
    throw Failure("hc11sim did not start: " + e2e::readTextFile(sim.outputPath()));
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
  session.waitFor(never, seconds);
  IdleResult r{meter.stop()};
  if (session.exited()) throw Failure("kavlen ended during its reset wait:\n" + session.dump());
  if (sim.log().find("reset 1") != std::string::npos)
    throw Failure("the target was reset during the measurement; the wait was not a reset wait");
  session.sendKeys("\x1b");
  const auto status = session.waitForExit(promptSafety);
  if (status != 3) {
    throw Failure("kavlen left the reset wait with status " +
                  (status ? std::to_string(*status) : std::string("(none)")) + ", not 3");
  }
  return r;
}

// ---- output ---------------------------------------------------------------

// The machine's load, so that figures from a busy machine can be told apart.
std::string loadAverage() {
  std::string text = e2e::readTextFile("/proc/loadavg");
  for (int field = 0, pos = 0; pos < static_cast<int>(text.size()); ++pos) {
    if (text[static_cast<std::size_t>(pos)] == ' ' && ++field == 3) return text.substr(0, pos);
  }
  return text.empty() ? "unknown" : text;
}

std::string ms(Micros us) { return format("%.3f", static_cast<double>(us) / 1000.0); }
std::string seconds(Micros us) { return format("%.3f", static_cast<double>(us) / 1e6); }
std::string percent(double f) { return format("%.3f %%", f * 100.0); }
const char* verdict(bool met) { return met ? "met" : "NOT met"; }

// Runs in order of p99, then max: the first is the best.
std::vector<const TurnaroundRun*> ranked(const std::vector<TurnaroundRun>& runs,
                                         const std::string& client) {
  std::vector<const TurnaroundRun*> r;
  for (const auto& t : runs)
    if (t.client == client) r.push_back(&t);
  std::sort(r.begin(), r.end(), [](const TurnaroundRun* a, const TurnaroundRun* b) {
    return std::tie(a->stats.p99, a->stats.max, a->stats.p50) <
           std::tie(b->stats.p99, b->stats.max, b->stats.p50);
  });
  return r;
}

void writeTurnaroundFiles(const std::string& outDir, const std::vector<TurnaroundRun>& runs,
                          std::ostream& report) {
  const std::string csv = outDir + "/turnaround.csv";
  {
    std::ofstream out(csv);
    out << "client,run,data_byte,turnaround_us\n";
    for (const auto& t : runs)
      for (std::size_t i = 0; i < t.values.size(); ++i)
        out << t.client << ',' << t.run << ',' << i << ',' << t.values[i] << '\n';
    if (!out) throw Failure("cannot write " + csv);
  }
  // The plot: one distribution curve per run, sorted values against the
  // fraction of bytes at or below them.
  const std::string dat = outDir + "/turnaround_cdf.dat";
  const std::string script = outDir + "/turnaround.gp";
  const std::string png = outDir + "/turnaround.png";
  {
    std::ofstream out(dat);
    for (const auto& t : runs) {
      auto v = t.values;
      std::sort(v.begin(), v.end());
      out << "# " << t.client << " run " << t.run << '\n';
      for (std::size_t i = 0; i < v.size(); ++i)
        out << v[i] << ' ' << static_cast<double>(i + 1) / static_cast<double>(v.size()) << '\n';
      out << "\n\n";
    }
  }
  {
    std::ofstream out(script);
    out << "set terminal pngcairo size 1000,650 noenhanced\n"
        << "set output '" << png << "'\n"
        << "set title 'Host turnaround as the target sees it (hc11sim, no wire timing), "
           "from echo to next byte'\n"
        << "set xlabel 'turnaround (microseconds, log scale)'\n"
        << "set ylabel 'fraction of data bytes at or below'\n"
        << "set logscale x\nset grid\nset key bottom right\nset yrange [0:1.02]\n"
        << "set arrow from 200, graph 0 to 200, graph 1 nohead dt 2 lc rgb 'gray40'\n"
        << "set label '200 us' at 210, graph 0.05 tc rgb 'gray40'\n"
        << "plot";
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const bool ours = runs[i].client != "ref_client";
      out << (i ? ", \\\n     " : " ") << "'" << dat << "' index " << i
          << " using 1:2 with steps lw 1.5 lc rgb '" << (ours ? "#c0392b" : "#2471a3")
          << "' title '" << runs[i].client << " run " << runs[i].run << "'";
    }
    out << "\n";
  }
  std::vector<std::string> argv = {"gnuplot", script};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const bool plotted =
      ::posix_spawnp(&pid, "gnuplot", nullptr, nullptr, args.data(), environ) == 0 &&
      waitChild(pid, 60) == 0;
  report << "Turnaround per data byte, every run: " << csv << "\n";
  if (plotted)
    report << "Their distributions: " << png << "\n";
  else
    report << "gnuplot did not draw " << png << " (script: " << script << ")\n";
}

struct Options {
  std::string outDir = ".";
  int runs = 5;
  double idleSeconds = 10;
  bool wire = true;
  bool turnaround = true;
  bool idle = true;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--out") {
      o.outDir = value();
    } else if (arg == "--runs") {
      o.runs = std::stoi(value());
      if (o.runs < 1) throw Failure("--runs must be at least 1");
    } else if (arg == "--idle-seconds") {
      o.idleSeconds = std::stod(value());
    } else if (arg == "--skip-wire") {
      o.wire = false;
    } else if (arg == "--skip-turnaround") {
      o.turnaround = false;
    } else if (arg == "--skip-idle") {
      o.idle = false;
    } else if (arg == "--no-spin") {
      spinSim = false;
    } else if (arg == "--kavlen") {
      kavlen.path = value();
    } else if (arg == "--tormid") {
      tormid.path = value();
    } else {
      throw Failure(
          "usage: hc11_bench [--out DIR] [--runs N] [--idle-seconds S] [--skip-wire] "
          "[--skip-turnaround] [--skip-idle] [--kavlen PATH] [--tormid PATH] [--no-spin]");
    }
  }
  return o;
}

int run(int argc, char** argv) {
  const Options opt = parseOptions(argc, argv);
  std::filesystem::create_directories(opt.outDir);
  std::ostringstream report;
  report << "hc11_bench: " << kavlen.path << ", " << tormid.path << ", hc11sim " << HC11SIM_PATH
         << "\nload average at the start: " << loadAverage() << "\n";
  std::vector<std::pair<std::string, bool>> goals;
  std::vector<std::pair<std::string, CpuWindow>> cpuRows;
  std::string cpuSource = "/proc/PID/task/*/schedstat";

  if (opt.wire) {
    std::fprintf(stderr, "Wire-timed installs (hc11sim --wire):\n");
    const std::vector<WireCase> cases = {{&kavlen, 's', "soft", 2000},
                                         {&kavlen, 'P', "hard", 10000},
                                         {&tormid, 's', "soft", 2000},
                                         {&tormid, 's', "soft", 2000, true}};
    std::vector<WireResult> results;
    for (const auto& c : cases) results.push_back(runWire(c));

    report
        << "\nWIRE-TIMED INSTALLS (hc11sim --wire: " << wireByteTime
        << " us a byte each way, 2 or 10 ms a cell)\n"
        << "Span: from the FF's arrival at the target to the end of the last echo's stop bit.\n"
        << "Limit over the same span: FF " << ms(wireByteTime) << " ms + (256 envoy + 3 count/mode)"
        << " x 2 x " << ms(wireByteTime) << " ms + data x (2 x " << ms(wireByteTime)
        << " ms + cell).\n"
        << "The reset's 00 and the programs' one-second banner pause come before the FF, outside "
           "the span (reset->FF).\n"
        << "The excess over the limit, split: the host's turnarounds before the data bytes, the "
           "simulator's lateness\n"
        << "in releasing the echoes they answer, and the rest (FF, envoy and command bytes).\n\n";
    report << format("%-10s %-4s %5s %10s %10s %8s %9s | %9s %9s %9s | %9s %11s\n", "client",
                     "mode", "bytes", "measured s", "limit s", "ratio", "excess ms", "turn. ms",
                     "sim ms", "rest ms", "turn/byte", "reset->FF s");
    for (const auto& r : results) {
      const Micros measured = r.span.end - r.span.ffArrival;
      const Micros excess = measured - r.limit;
      const double ratio = static_cast<double>(measured) / static_cast<double>(r.limit);
      const auto& p = *r.what.program;
      const std::string client = clientName(r.what);
      const double perByte =
          static_cast<double>(r.span.hostTurnaround) / std::max(1u, r.span.dataBytes);
      report << format("%-10s %-4s %5u %10s %10s %8.5f %9s | %9s %9s %9s | %6.0f us %11s\n",
                       client.c_str(), r.what.modeName, p.capacity, seconds(measured).c_str(),
                       seconds(r.limit).c_str(), ratio, ms(excess).c_str(),
                       ms(r.span.hostTurnaround).c_str(), ms(r.span.simLateness).c_str(),
                       ms(excess - r.span.hostTurnaround - r.span.simLateness).c_str(), perByte,
                       seconds(r.span.ffArrival - r.span.reset).c_str());
      for (const auto& problem : r.span.problems) report << "    doubtful: " << problem << "\n";
      if (r.what.reference) {
        // An independent look at the same install: the span read from the
        // target's log must fit inside the client's own lifetime.
        report << format(
            "    (ref_client from its start to its exit, by this program's clock: %.3f s; "
            "that holds the span, the port set-up and the reset)\n",
            r.driverSeconds);
        continue;
      }
      goals.emplace_back(format("%s %s %u bytes within 1%% of the wire's limit (ratio %.5f)",
                                client.c_str(), r.what.modeName, p.capacity, ratio),
                         ratio <= 1.01 && r.span.problems.empty());
      if (r.cpu)
        cpuRows.emplace_back(
            format("wire install, %s %s %u bytes", client.c_str(), r.what.modeName, p.capacity),
            *r.cpu);
    }
    report << "ref_client: bench/ref_client.c on the same target and line, for comparison.\n";
  }

  if (opt.turnaround) {
    std::fprintf(stderr,
                 "Turnaround without wire timing: %d runs each of kavlen and the reference "
                 "client, %u data bytes ...\n",
                 opt.runs, kavlen.capacity);
    std::vector<TurnaroundRun> runs;
    for (int i = 1; i <= opt.runs; ++i) {
      std::vector<std::string> simArgs = {"--idle-reset", "0"};
      if (spinSim) simArgs.push_back("--spin");
      auto k = runInstall(kavlen, 's', kavlen.capacity, simArgs, 120);
      runs.push_back({"kavlen", i, k.turnarounds, percentiles(k.turnarounds), k.cpu});
      auto ref = runReference(kavlen, kavlen.capacity, simArgs, 2, 120);
      runs.push_back(
          {"ref_client", i, ref.turnarounds, percentiles(ref.turnarounds), std::nullopt});
      std::fprintf(stderr, "  run %d: kavlen p99 %lld us, ref_client p99 %lld us\n", i,
                   runs[runs.size() - 2].stats.p99, runs.back().stats.p99);
    }
    report << "\nTURNAROUND (hc11sim without --wire, --turnaround-csv): from the target's echo "
              "to the next byte's arrival,\n"
           << "as the target sees it, over the " << kavlen.capacity
           << " data bytes of a whole install; " << opt.runs
           << " runs each, ranked by p99 (then max).\n"
           << "ref_client: bench/ref_client.c, a plain blocking read/write loop on the same "
              "link.\n\n";
    report << format("%-10s %-7s %4s  %8s %8s %8s\n", "client", "run", "no.", "p50 us", "p99 us",
                     "max us");
    std::vector<const TurnaroundRun*> medians;
    for (const std::string client : {"kavlen", "ref_client"}) {
      const auto r = ranked(runs, client);
      const TurnaroundRun* best = r.front();
      const TurnaroundRun* median = r[(r.size() - 1) / 2];
      medians.push_back(median);
      for (auto [label, t] : {std::pair{"best", best}, std::pair{"median", median}})
        report << format("%-10s %-7s %4d  %8lld %8lld %8lld\n", client.c_str(), label, t->run,
                         t->stats.p50, t->stats.p99, t->stats.max);
      std::string all;
      for (const auto& t : runs)
        if (t.client == client) all += format(" %lld/%lld", t.stats.p50, t.stats.p99);
      report << format("%-10s p50/p99 of each run in order:%s\n", "", all.c_str());
    }
    const auto& ours = medians[0]->stats;
    const auto& ref = medians[1]->stats;
    report << format("median runs, kavlen / ref_client: p50 %.2f, p99 %.2f\n",
                     static_cast<double>(ours.p50) / static_cast<double>(std::max(1LL, ref.p50)),
                     static_cast<double>(ours.p99) / static_cast<double>(std::max(1LL, ref.p99)));
    long long cpuNanos = 0;
    int cpuRuns = 0;
    for (const auto& t : runs) {
      if (!t.cpu) continue;
      cpuNanos += t.cpu->cpuNanos;
      ++cpuRuns;
    }
    if (cpuRuns > 0) {
      const double exchanges = bootBytes + commandBytes + kavlen.capacity;
      report << format(
          "kavlen's own CPU time per byte exchanged in these installs: %.1f us "
          "(mean of %d runs)\n",
          static_cast<double>(cpuNanos) / cpuRuns / exchanges / 1000.0, cpuRuns);
    }
    goals.emplace_back(format("kavlen p99 under 200 us (median run: %lld us)", ours.p99),
                       ours.p99 < 200);
    goals.emplace_back(format("kavlen not slower than ref_client (median runs: p50 %lld vs %lld "
                              "us, p99 %lld vs %lld us)",
                              ours.p50, ref.p50, ours.p99, ref.p99),
                       ours.p50 <= ref.p50 && ours.p99 <= ref.p99);
    report << "\n";
    writeTurnaroundFiles(opt.outDir, runs, report);
  }

  if (opt.idle) {
    std::fprintf(stderr, "kavlen in its reset wait for %.0f s ...\n", opt.idleSeconds);
    auto idle = runIdle(opt.idleSeconds);
    cpuRows.insert(
        cpuRows.begin(),
        {format("reset wait, %.0f s (hc11sim --reset-delay 60000)", opt.idleSeconds), idle.cpu});
  }

  if (!cpuRows.empty()) {
    bool fine = true;
    for (const auto& [label, cpu] : cpuRows) fine = fine && cpu.fromSchedstat;
    if (!fine) cpuSource = "/proc/PID/stat utime + stime (clock ticks)";
    report << "\nCPU: the program's own process, " << cpuSource << ", against wall time\n"
           << "(installs: from the mode key to the closing prompt; wake-ups: its context "
              "switches, /proc/PID/status)\n\n";
    report << format("%-46s %9s %10s %10s %9s\n", "phase", "wall s", "CPU ms", "fraction",
                     "wake-ups");
    for (const auto& [label, cpu] : cpuRows) {
      report << format("%-46s %9.3f %10.3f %10s %9lld\n", label.c_str(), cpu.wallSeconds,
                       static_cast<double>(cpu.cpuNanos) / 1e6, percent(cpu.fraction()).c_str(),
                       cpu.contextSwitches);
      goals.emplace_back(
          format("CPU under 1%% in the %s (%s)", label.c_str(), percent(cpu.fraction()).c_str()),
          cpu.fraction() < 0.01);
    }
  }

  report << "\nload average at the end: " << loadAverage() << "\n";
  report << "\nGOALS\n";
  for (const auto& [text, met] : goals) report << format("  %-8s %s\n", verdict(met), text.c_str());

  const std::string text = report.str();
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
