#include "turnaround_bench.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <tuple>

#include "bench_support.h"
#include "child_process.h"
#include "percentiles.h"

namespace hc11::bench {

namespace {

struct TurnaroundRun {
  std::string client;
  int run = 0;
  std::vector<long long> values;
  Percentiles stats;
  CpuWindow cpu;
};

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
  const pid_t pid = spawnProcess({"gnuplot", script}, "", true);
  const bool plotted = pid >= 0 && waitChild(pid, 60) == 0;
  report << "Turnaround per data byte, every run: " << csv << "\n";
  if (plotted)
    report << "Their distributions: " << png << "\n";
  else
    report << "gnuplot did not draw " << png << " (script: " << script
           << "); it comes in Debian's gnuplot-nox or gnuplot package\n";
}

}  // namespace

void runTurnaroundSection(const Options& opt, Report& report) {
  const Program& kavlen = opt.kavlen;
  std::fprintf(stderr,
               "Turnaround without wire timing: %d runs each of kavlen and the reference "
               "client, %u data bytes ...\n",
               opt.runs, kavlen.capacity);
  std::vector<TurnaroundRun> runs;
  for (int i = 1; i <= opt.runs; ++i) {
    const auto simArgs = opt.simArgs({"--idle-reset", "0"});
    auto k = runInstall(kavlen, 's', kavlen.capacity, simArgs, 120);
    runs.push_back({"kavlen", i, k.turnarounds, percentiles(k.turnarounds), k.cpu});
    auto ref = runReference(kavlen, kavlen.capacity, simArgs, 2, 120);
    runs.push_back({"ref_client", i, ref.turnarounds, percentiles(ref.turnarounds), ref.cpu});
    std::fprintf(stderr, "  run %d: kavlen p99 %lld us, ref_client p99 %lld us\n", i,
                 runs[runs.size() - 2].stats.p99, runs.back().stats.p99);
  }
  auto& out = report.text();
  out << "\nTURNAROUND (hc11sim without --wire, --turnaround-csv): from the target's echo "
         "to the next byte's arrival,\n"
      << "as the target sees it, over the " << kavlen.capacity << " data bytes of a whole install; "
      << opt.runs << " runs each, ranked by p99 (then max).\n"
      << "ref_client: bench/ref_client.c, a plain blocking read/write loop on the same "
         "link.\n\n";
  out << format("%-10s %-7s %4s  %8s %8s %8s\n", "client", "run", "no.", "p50 us", "p99 us",
                "max us");
  std::vector<const TurnaroundRun*> medians;
  for (const std::string client : {"kavlen", "ref_client"}) {
    const auto r = ranked(runs, client);
    const TurnaroundRun* best = r.front();
    const TurnaroundRun* median = r[(r.size() - 1) / 2];
    medians.push_back(median);
    for (auto [label, t] : {std::pair{"best", best}, std::pair{"median", median}})
      out << format("%-10s %-7s %4d  %8lld %8lld %8lld\n", client.c_str(), label, t->run,
                    t->stats.p50, t->stats.p99, t->stats.max);
    std::string all;
    for (const auto& t : runs)
      if (t.client == client) all += format(" %lld/%lld", t.stats.p50, t.stats.p99);
    out << format("%-10s p50/p99 of each run in order:%s\n", "", all.c_str());
  }
  const auto& ours = medians[0]->stats;
  const auto& ref = medians[1]->stats;
  out << format("median runs, kavlen / ref_client: p50 %.2f, p99 %.2f\n",
                static_cast<double>(ours.p50) / static_cast<double>(std::max(1LL, ref.p50)),
                static_cast<double>(ours.p99) / static_cast<double>(std::max(1LL, ref.p99)));
  // CPU per exchanged byte, the mean over the runs: kavlen's from its mode
  // key to its closing prompt, the client's over its whole life (its
  // start-up included, a few hundred microseconds).
  const double exchanges = bootBytes + commandBytes + kavlen.capacity;
  auto cpuPerByte = [&](const std::string& client) {
    long long nanos = 0;
    int n = 0;
    for (const auto& t : runs) {
      if (t.client != client) continue;
      nanos += t.cpu.cpuNanos;
      ++n;
    }
    return n > 0 ? static_cast<double>(nanos) / n / exchanges / 1000.0 : 0.0;
  };
  const double ourCpu = cpuPerByte("kavlen");
  const double refCpu = cpuPerByte("ref_client");
  out << format(
      "CPU time per byte exchanged (mean of %d runs): kavlen %.1f us (from its mode key to its "
      "closing prompt),\nref_client %.1f us (its whole life); kavlen / ref_client %.2f\n",
      opt.runs, ourCpu, refCpu, ourCpu / std::max(refCpu, 1e-9));
  report.goal(format("kavlen p99 under 200 us (median run: %lld us)", ours.p99), ours.p99 < 200);
  report.goal(format("kavlen not slower than ref_client (median runs: p50 %lld vs %lld "
                     "us, p99 %lld vs %lld us)",
                     ours.p50, ref.p50, ours.p99, ref.p99),
              ours.p50 <= ref.p50 && ours.p99 <= ref.p99);
  report.goal(format("kavlen's p99 not above ref_client's (median runs: %lld vs %lld us)", ours.p99,
                     ref.p99),
              ours.p99 <= ref.p99);
  report.goal(format("kavlen's CPU per byte not above 1.5 x ref_client's (%.1f vs %.1f us, "
                     "%.2f x)",
                     ourCpu, refCpu, ourCpu / std::max(refCpu, 1e-9)),
              ourCpu <= 1.5 * refCpu);
  out << "\n";
  writeTurnaroundFiles(opt.outDir, runs, out);
}

}  // namespace hc11::bench
