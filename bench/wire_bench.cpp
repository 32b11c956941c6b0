#include "wire_bench.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "bench_support.h"

namespace hc11::bench {

namespace {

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

WireResult runWire(const Options& opt, const WireCase& c) {
  const Program& p = *c.program;
  const Micros limit = wireLimit(p.capacity, c.cellTime);
  std::fprintf(stderr, "  %s %s, %u bytes: about %.0f s ...\n", clientName(c).c_str(), c.modeName,
               p.capacity, static_cast<double>(limit) / 1e6 + (c.reference ? 0.1 : 1.5));
  const double safety = 3.0 * static_cast<double>(limit) / 1e6 + 30;
  const auto simArgs = opt.simArgs(wireSimArgs(p));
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

}  // namespace

std::vector<std::string> wireSimArgs(const Program& p) {
  return {"--wire", "--idle-reset", "0", "--envoy", envoyPath(p), "--late-echo", "1=0"};
}

void runWireSection(const Options& opt, Report& report) {
  std::fprintf(stderr, "Wire-timed installs (hc11sim --wire):\n");
  const std::vector<WireCase> cases = {{&opt.kavlen, 's', "soft", 2000},
                                       {&opt.kavlen, 'P', "hard", 10000},
                                       {&opt.tormid, 's', "soft", 2000},
                                       {&opt.tormid, 's', "soft", 2000, true}};
  std::vector<WireResult> results;
  for (const auto& c : cases) results.push_back(runWire(opt, c));

  auto& out = report.text();
  out << "\nWIRE-TIMED INSTALLS (hc11sim --wire: " << wireByteTime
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
  out << format("%-10s %-4s %5s %10s %10s %8s %9s | %9s %9s %9s | %9s %11s\n", "client", "mode",
                "bytes", "measured s", "limit s", "ratio", "excess ms", "turn. ms", "sim ms",
                "rest ms", "turn/byte", "reset->FF s");
  for (const auto& r : results) {
    const Micros measured = r.span.end - r.span.ffArrival;
    const Micros excess = measured - r.limit;
    const double ratio = static_cast<double>(measured) / static_cast<double>(r.limit);
    const auto& p = *r.what.program;
    const std::string client = clientName(r.what);
    const double perByte =
        static_cast<double>(r.span.hostTurnaround) / std::max(1u, r.span.dataBytes);
    out << format("%-10s %-4s %5u %10s %10s %8.5f %9s | %9s %9s %9s | %6.0f us %11s\n",
                  client.c_str(), r.what.modeName, p.capacity, seconds(measured).c_str(),
                  seconds(r.limit).c_str(), ratio, ms(excess).c_str(),
                  ms(r.span.hostTurnaround).c_str(), ms(r.span.simLateness).c_str(),
                  ms(excess - r.span.hostTurnaround - r.span.simLateness).c_str(), perByte,
                  seconds(r.span.ffArrival - r.span.reset).c_str());
    for (const auto& problem : r.span.problems) out << "    doubtful: " << problem << "\n";
    if (r.what.reference) {
      // An independent look at the same install: the span read from the
      // target's log must fit inside the client's own lifetime.
      out << format(
          "    (ref_client from its start to its exit, by this program's clock: %.3f s; "
          "that holds the span, the port set-up and the reset)\n",
          r.driverSeconds);
      continue;
    }
    report.goal(format("%s %s %u bytes within 1%% of the wire's limit (ratio %.5f)", client.c_str(),
                       r.what.modeName, p.capacity, ratio),
                ratio <= 1.01 && r.span.problems.empty());
    if (r.cpu)
      report.cpuRow(
          format("wire install, %s %s %u bytes", client.c_str(), r.what.modeName, p.capacity),
          *r.cpu);
  }
  out << "ref_client: bench/ref_client.c on the same target and line, for comparison.\n";
}

}  // namespace hc11::bench
