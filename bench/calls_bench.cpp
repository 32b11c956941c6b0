#include "calls_bench.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "cpu_meter.h"
#include "support/temp_dir.h"
#include "wire_bench.h"

namespace hc11::bench {

namespace {

// Data bytes of the counted installs: enough for the per-byte figure to
// settle, few enough that the wire-timed install takes seconds.
constexpr unsigned countedBytes = 256;

struct Call {
  std::string name;
  std::string firstArg;
  std::string secondArg;
  std::string result;
};

std::optional<Call> parseCall(std::string_view line) {
  const auto open = line.find('(');
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  Call c;
  c.name = std::string(line.substr(0, open));
  if (!std::all_of(c.name.begin(), c.name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
      }))
    return std::nullopt;
  std::string_view rest = line.substr(open + 1);
  const auto comma = rest.find_first_of(",)");
  c.firstArg = std::string(rest.substr(0, comma));
  if (comma != std::string_view::npos && rest[comma] == ',') {
    std::string_view after = rest.substr(comma + 1);
    while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
    c.secondArg = std::string(after.substr(0, after.find_first_of(",)")));
  }
  // strace pads the result into a column: "write(6, "\xff", 1)      = 1".
  if (const auto eq = line.rfind(" = "); eq != std::string_view::npos) {
    std::string_view value = line.substr(eq + 3);
    c.result = std::string(value.substr(0, value.find(' ')));
  }
  return c;
}

std::string kindOf(const Call& c, const std::string& port) {
  if (c.name == "write" || c.name == "read")
    return c.name + (c.firstArg == port ? " (port)" : " (other)");
  if (c.name == "ioctl") return "ioctl " + c.secondArg;
  return c.name;
}

// Waits until `pid` is traced, so that nothing before the start escapes the
// count.
void awaitTracer(pid_t pid) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  for (int i = 0; i < 1000; ++i) {
    const std::string text = e2e::readFile(status);
    const auto at = text.find("TracerPid:");
    if (at != std::string::npos && std::atoi(text.c_str() + at + 10) != 0) return;
    ::usleep(10'000);
  }
  throw Failure("strace did not attach to process " + std::to_string(pid));
}

struct CountedRun {
  std::string client;
  CallCount calls;
  unsigned exchanges = 0;
};

}  // namespace

CallCount countCalls(std::string_view trace) {
  std::vector<Call> calls;
  while (!trace.empty()) {
    const auto nl = trace.find('\n');
    if (auto c = parseCall(trace.substr(0, nl))) calls.push_back(std::move(*c));
    trace.remove_prefix(nl == std::string_view::npos ? trace.size() : nl + 1);
  }
  CallCount count;
  const auto opening = std::find_if(calls.begin(), calls.end(), [](const Call& c) {
    return c.name == "write" && c.secondArg == "\"\\xff\"" && c.result == "1";
  });
  if (opening == calls.end()) return count;
  count.sawOpening = true;
  const std::string port = opening->firstArg;
  auto last = opening;
  for (auto it = opening; it != calls.end(); ++it)
    if (it->name == "read" && it->firstArg == port && it->result != "-1" && it->result != "0")
      last = it;
  for (auto it = opening; it <= last; ++it) {
    ++count.byKind[kindOf(*it, port)];
    ++count.total;
  }
  return count;
}

void runCallsSection(const Options& opt, Report& report) {
  const Program& kavlen = opt.kavlen;
  std::fprintf(stderr, "System calls per byte (strace, wire-timed, %u data bytes) ...\n",
               countedBytes);
  e2e::TempDir work("hc11calls");
  const std::string kavlenTrace = work.file("kavlen.trace");
  const std::string clientTrace = work.file("ref_client.trace");
  const auto simArgs = opt.simArgs(wireSimArgs(kavlen));
  const double safety = 120;

  pid_t tracer = -1;
  InstallWatch watch;
  watch.start = [&](pid_t pid) {
    tracer = spawnProcess({"strace", "-qq", "-xx", "-o", kavlenTrace, "-p", std::to_string(pid)},
                          work.file("strace.out"), true);
    if (tracer < 0) throw Failure("cannot start strace (Debian package strace)");
    awaitTracer(pid);
  };
  watch.stop = [&] {
    ::kill(tracer, SIGINT);
    waitChild(tracer, 30);
  };
  std::fprintf(stderr, "  kavlen ...\n");
  runInstall(kavlen, 's', countedBytes, simArgs, safety, watch);
  std::fprintf(stderr, "  ref_client ...\n");
  runReference(kavlen, countedBytes, simArgs, 2, safety,
               {"strace", "-qq", "-xx", "-o", clientTrace});

  const unsigned exchanges = bootBytes + commandBytes + countedBytes;
  const std::vector<CountedRun> runs = {
      {"kavlen", countCalls(e2e::readFile(kavlenTrace)), exchanges},
      {"ref_client", countCalls(e2e::readFile(clientTrace)), exchanges}};
  for (const auto& r : runs)
    if (!r.calls.sawOpening) throw Failure("the " + r.client + " trace holds no FF write");

  // Columns: every kind either client made, most frequent in kavlen first.
  std::vector<std::string> kinds;
  for (const auto& r : runs)
    for (const auto& [kind, n] : r.calls.byKind)
      if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  auto countOf = [](const CountedRun& r, const std::string& kind) {
    const auto it = r.calls.byKind.find(kind);
    return it == r.calls.byKind.end() ? 0LL : it->second;
  };
  std::stable_sort(kinds.begin(), kinds.end(), [&](const std::string& a, const std::string& b) {
    return countOf(runs[0], a) > countOf(runs[0], b);
  });

  auto& out = report.text();
  out << "\nSYSTEM CALLS PER EXCHANGED BYTE (strace -xx on a wire-timed install of " << countedBytes
      << " data bytes, from the FF's write to the last echo's read;\n"
      << exchanges << " exchanged bytes: 256 envoy, 3 count/mode, " << countedBytes
      << " data; kavlen traced from its mode key on)\n\n";
  for (const auto& r : runs) {
    out << format("%-10s %6.2f a byte (%lld calls):", r.client.c_str(),
                  static_cast<double>(r.calls.total) / r.exchanges, r.calls.total);
    for (const auto& kind : kinds) {
      const long long n = countOf(r, kind);
      if (n > 0)
        out << format(" %s %.2f", kind.c_str(), static_cast<double>(n) / r.exchanges) << ";";
    }
    out << "\n";
  }
  out << "(the port's write and read are the exchange itself; write (other) is the screen)\n";
}

}  // namespace hc11::bench
