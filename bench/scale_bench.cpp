#include "scale_bench.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "bench_support.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"
#include "wire_bench.h"

namespace hc11::bench {

namespace {

using e2e::SessionSetup;
using e2e::SimProcess;
using e2e::SimSetup;
using e2e::TempDir;
using e2e::TerminalSession;

constexpr Micros softCell = 2000;

// One install of the batch: its directory, its target and its terminal,
// set up before any of them is let go.
struct Board {
  std::unique_ptr<TempDir> work;
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<TerminalSession> session;
  CpuWindow cpu;
  double doneAt = 0;  // monotonic seconds when the closing prompt appeared
  WireSpan span;
  std::string failure;
};

// Lets every install go at the same moment once all are at the mode prompt.
class StartLine {
 public:
  explicit StartLine(int count) : waiting_(count) {}
  void arrive() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) {
      go_ = monotonicSeconds();
      released_.notify_all();
    } else {
      released_.wait(lock, [&] { return waiting_ == 0; });
    }
  }
  double go() const { return go_; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int waiting_;
  double go_ = 0;
};

void setUp(Board& b, const Program& p, const std::vector<std::uint8_t>& data) {
  b.work = std::make_unique<TempDir>("hc11scale");
  prepareWorkDir(b.work->path(), p, data);
  // No --spin: a spinning simulator takes a core, and these are many.
  b.sim = std::make_unique<SimProcess>(SimSetup{HC11SIM_PATH, p.target, wireSimArgs(p)});
  if (!b.sim->running())
    throw Failure("hc11sim did not start: " + e2e::readFile(b.sim->outputPath()));
  SessionSetup setup;
  setup.argv = {p.path};
  setup.env = {{"HC11_COM1", b.sim->linkPath()}};
  setup.workDir = b.work->path();
  b.session = std::make_unique<TerminalSession>(setup);
}

// One board's install, on a thread of its own: the mode prompt, the start
// with all the others, the install, the end; the checks afterwards.
void install(Board& b, const Program& p, const std::vector<std::uint8_t>& data, StartLine& line,
             double safetySeconds) {
  bool arrived = false;
  try {
    if (!b.session->waitForText(modePrompt, promptSafety + 60))
      throw Failure(p.name + " did not reach the mode prompt:\n" + b.session->dump());
    line.arrive();
    arrived = true;
    CpuMeter meter(b.session->pid());
    b.session->sendKeys("s");
    if (!b.session->waitForText(exitPrompt, safetySeconds)) {
      throw Failure(p.name + " did not finish the install:\n" + lastLines(b.session->dump(), 12) +
                    "target log:\n" + lastLines(b.sim->log(), 12));
    }
    b.cpu = meter.stop();
    b.doneAt = monotonicSeconds();
    b.session->sendKeys("\x1b");
    const auto status = b.session->waitForExit(promptSafety);
    if (status != 0)
      throw Failure(p.name + " ended with status " + (status ? std::to_string(*status) : "(none)"));
    b.sim->stop();
    checkTarget(p.name, data, b.sim->dump(), b.sim->turnarounds().size());
    const std::string log = b.sim->log();
    b.span = wireSpan(parseSimLog(log), bootByte0Marker, p.capacity, softCell);
    if (log.find("envoy matches") == std::string::npos)
      b.span.problems.push_back("the target did not log \"envoy matches\"");
  } catch (const std::exception& e) {
    b.failure = e.what();
    if (!arrived) line.arrive();  // the others must not wait for this one
  }
}

struct Batch {
  int installs = 0;
  std::vector<double> ratios;  // in order of start
  double slowest = 0;
  double slowestHostOnly = 0;  // the same with the simulator's lateness taken out
  double median = 0;
  double wallSeconds = 0;  // from the common start to the last closing prompt
  long long cpuNanos = 0;  // the installers' own, summed
  Micros turnaround = 0;   // the hosts' turnarounds before the data bytes, summed
  Micros lateness = 0;     // the simulators' lateness in releasing those echoes, summed
  std::vector<std::string> problems;

  double perDataByte(Micros total, unsigned dataBytes) const {
    return static_cast<double>(total) / std::max(1u, dataBytes) / std::max(1, installs);
  }

  double cpuFraction() const {
    return wallSeconds > 0 ? static_cast<double>(cpuNanos) / 1e9 / wallSeconds : 0;
  }
};

Batch runBatch(const Program& p, int count) {
  const auto data = payload(p.capacity);
  const Micros limit = wireLimit(p.capacity, softCell);
  const double safety = 3.0 * static_cast<double>(limit) / 1e6 + 60;
  std::vector<Board> boards(static_cast<std::size_t>(count));
  for (auto& b : boards) setUp(b, p, data);
  StartLine line(count);
  std::vector<std::thread> threads;
  for (auto& b : boards)
    threads.emplace_back([&b, &p, &data, &line, safety] { install(b, p, data, line, safety); });
  for (auto& t : threads) t.join();

  Batch batch;
  batch.installs = count;
  double lastDone = line.go();
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const Board& b = boards[i];
    if (!b.failure.empty())
      throw Failure("install " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                    b.failure);
    const Micros measured = b.span.end - b.span.ffArrival;
    batch.ratios.push_back(static_cast<double>(measured) / static_cast<double>(limit));
    batch.slowestHostOnly =
        std::max(batch.slowestHostOnly,
                 static_cast<double>(measured - b.span.simLateness) / static_cast<double>(limit));
    batch.cpuNanos += b.cpu.cpuNanos;
    batch.turnaround += b.span.hostTurnaround;
    batch.lateness += b.span.simLateness;
    lastDone = std::max(lastDone, b.doneAt);
    for (const auto& problem : b.span.problems)
      batch.problems.push_back("install " + std::to_string(i + 1) + ": " + problem);
  }
  batch.wallSeconds = lastDone - line.go();
  auto sorted = batch.ratios;
  std::sort(sorted.begin(), sorted.end());
  batch.slowest = sorted.back();
  batch.median = sorted[(sorted.size() - 1) / 2];
  return batch;
}

}  // namespace

void runScaleSection(const Options& opt, Report& report) {
  const Program& kavlen = opt.kavlen;
  const double limitSeconds = static_cast<double>(wireLimit(kavlen.capacity, softCell)) / 1e6;
  std::fprintf(stderr,
               "Scale: one kavlen alone, then %d at once (hc11sim --wire): about %.0f s ...\n",
               opt.scale, 2 * (limitSeconds + 3));
  std::fprintf(stderr, "  one alone ...\n");
  const Batch alone = runBatch(kavlen, 1);
  std::fprintf(stderr, "  %d at once ...\n", opt.scale);
  const Batch many = runBatch(kavlen, opt.scale);

  // The yardstick: what one wake-up per byte costs on this machine, paid by
  // the plain blocking client alone on the same kind of line.
  constexpr unsigned clientBytes = 512;
  std::fprintf(stderr, "  ref_client alone, %u bytes ...\n", clientBytes);
  const auto client =
      runReference(kavlen, clientBytes, wireSimArgs(kavlen), 2, 3.0 * limitSeconds + 60);
  const double clientPerByte =
      static_cast<double>(client.cpu.cpuNanos) / 1000.0 / (bootBytes + commandBytes + clientBytes);

  const double exchanges = bootBytes + commandBytes + kavlen.capacity;
  auto& out = report.text();
  out << "\nSCALE: " << opt.scale << " installs at once, each kavlen soft " << kavlen.capacity
      << " bytes in its own terminal against its own hc11sim --wire\n"
      << "(no --spin) on its own pseudo-terminal, all let go together at their mode prompts; "
         "and one alone, first, in the same run.\n"
      << "Ratio: each install's span against the line's limit, as in the wire-timed table. "
         "CPU: the installers' own, summed,\n"
      << "from the mode key to the closing prompt, over the wall time from the common start to "
         "the last closing prompt.\n"
      << "turn/byte, late/byte: per data byte, the mean of the host's turnaround and of the "
         "simulator's lateness in releasing\nthe echo it answers (see the wire-timed table).\n\n";
  out << format("%-12s %8s %9s %9s %8s %10s %12s %11s | %9s %9s\n", "", "installs", "slowest",
                "median", "wall s", "CPU ms", "CPU / wall", "CPU / byte", "turn/byte", "late/byte");
  for (const auto& [label, b] : {std::pair{"one alone", &alone}, std::pair{"at once", &many}}) {
    out << format("%-12s %8d %9.5f %9.5f %8.3f %10.3f %10.3f %% %8.1f us | %6.0f us %6.0f us\n",
                  label, b->installs, b->slowest, b->median, b->wallSeconds,
                  static_cast<double>(b->cpuNanos) / 1e6, b->cpuFraction() * 100,
                  static_cast<double>(b->cpuNanos) / 1000.0 / (exchanges * b->installs),
                  b->perDataByte(b->turnaround, kavlen.capacity),
                  b->perDataByte(b->lateness, kavlen.capacity));
    for (const auto& problem : b->problems) out << "    doubtful: " << problem << "\n";
  }
  out << "each install's ratio, " << opt.scale << " at once, in order of start:";
  for (std::size_t i = 0; i < many.ratios.size(); ++i)
    out << (i % 10 == 0 ? "\n  " : " ") << format("%.5f", many.ratios[i]);
  out << format(
      "\n%d at once against one alone: slowest ratio %.5f vs %.5f (without the simulators' "
      "lateness %.5f vs %.5f),\nCPU per install %.2f x\n",
      opt.scale, many.slowest, alone.slowest, many.slowestHostOnly, alone.slowestHostOnly,
      static_cast<double>(many.cpuNanos) / many.installs /
          std::max(1.0, static_cast<double>(alone.cpuNanos)));

  out << format(
      "yardstick: ref_client alone on the same wire (%u data bytes, its whole life): %.1f us a "
      "byte; %d installs at that\ncost would take %.3f %% of one core\n",
      clientBytes, clientPerByte, opt.scale,
      clientPerByte * exchanges * opt.scale / 1e6 / std::max(many.wallSeconds, 1e-9) * 100);

  report.goal(format("every one of the %d parallel installs within 1%% of the limit (slowest "
                     "ratio %.5f; one alone %.5f)",
                     opt.scale, many.slowest, alone.slowest),
              many.slowest <= 1.01 && many.problems.empty());
  report.goal(format("the %d parallel installers' summed CPU under 5%% of one core (%.3f %%; one "
                     "alone %.3f %%)",
                     opt.scale, many.cpuFraction() * 100, alone.cpuFraction() * 100),
              many.cpuFraction() < 0.05);
}

}  // namespace hc11::bench
