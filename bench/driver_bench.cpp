#include "driver_bench.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "sim_log.h"
#include "support/temp_dir.h"
#include "wire_bench.h"

namespace hc11::bench {

namespace {

constexpr int skipped = 77;  // the rig's status when the guest cannot run here

struct DriverRun {
  const char* driver;
  const char* device;
  int status = -1;
  std::string output{};  // the rig's own report
  WireSpan span{};
};

// The value of the rig's line "bench: NAME VALUE", or "?".
std::string rigFigure(const std::string& output, const std::string& name) {
  const std::string key = "bench: " + name + " ";
  const auto at = output.find(key);
  if (at == std::string::npos) return "?";
  const auto end = output.find('\n', at);
  return output.substr(at + key.size(), end - at - key.size());
}

DriverRun runDriver(const Options& opt, const char* driver, const char* device) {
  DriverRun r{driver, device};
  test::TempDir dir("hc11-bench-driver");
  const std::string simLog = dir.file("sim.log");
  const std::string output = dir.file("rig.out");
  std::vector<std::string> argv = {"python3", DRIVER_RIG_PATH, "--build", BUILD_DIR, "--bench",
                                   driver,    "--sim-log",     simLog,    "--"};
  for (const auto& a : opt.simArgs(wireSimArgs(opt.kavlen))) argv.push_back(a);
  std::fprintf(stderr, "  %s: kavlen soft, 2048 bytes in the virtual machine: about a minute ...\n",
               driver);
  const pid_t pid = spawnProcess(argv, output, true);
  if (pid < 0) throw Failure("cannot start python3 for the driver rig");
  r.status = waitChild(pid, 600);
  r.output = test::readFile(output);
  if (r.status == 0)
    r.span =
        wireSpan(parseSimLog(test::readFile(simLog)), bootByte0Marker, opt.kavlen.capacity, 2000);
  return r;
}

}  // namespace

void runDriverSection(const Options& opt, Report& report) {
  std::fprintf(stderr, "Wire-timed installs through the kernel's serial drivers:\n");
  std::vector<DriverRun> runs;
  for (const auto& [driver, device] : std::vector<std::pair<const char*, const char*>>{
           {"8250", "/dev/ttyS0"}, {"ftdi", "/dev/ttyUSB0"}})
    runs.push_back(runDriver(opt, driver, device));

  auto& out = report.text();
  out << "\nTHROUGH REAL DRIVERS (kavlen, statically linked, in a QEMU guest with Debian's "
         "kernel;\n"
      << "hc11sim --wire on the host end of the guest's serial device; the span and the limit "
         "as above)\n\n";
  out << format("%-6s %-13s %-5s %10s %10s %8s %9s %9s %11s\n", "driver", "device", "accel",
                "measured s", "limit s", "ratio", "excess ms", "turn. ms", "run");
  const Micros limit = wireLimit(opt.kavlen.capacity, 2000);
  for (const auto& r : runs) {
    if (r.status == skipped) {
      out << format("%-6s %-13s not run: %s\n", r.driver, r.device, lastLines(r.output, 1).c_str());
      continue;
    }
    if (r.status != 0) {
      out << format("%-6s %-13s the run failed (status %d):\n%s\n", r.driver, r.device, r.status,
                    lastLines(r.output, 15).c_str());
      report.goal(format("%s: a wire-timed install through the driver", r.driver), false);
      continue;
    }
    const std::string accel = rigFigure(r.output, "accel");
    const Micros measured = r.span.end - r.span.ffArrival;
    const double ratio = static_cast<double>(measured) / static_cast<double>(limit);
    out << format("%-6s %-13s %-5s %10s %10s %8.5f %9s %9s %11s\n", r.driver, r.device,
                  accel.c_str(), seconds(measured).c_str(), seconds(limit).c_str(), ratio,
                  ms(measured - limit).c_str(), ms(r.span.hostTurnaround).c_str(),
                  rigFigure(r.output, "installer run").c_str());
    for (const auto& problem : r.span.problems) out << "    doubtful: " << problem << "\n";
    // Under TCG every byte crosses the emulated UART or USB controller in
    // translated guest code, and the guest's timer ticks are emulated too:
    // that, not the program, bounds the figure. The goal is KVM's.
    if (accel == "kvm")
      report.goal(format("%s: wire-timed install within 1.02 x the wire's limit (ratio %.5f)",
                         r.driver, ratio),
                  ratio <= 1.02 && r.span.problems.empty());
    else
      out << "    (TCG: no KVM here; the 1.02 x goal applies with KVM, this figure is reported)\n";
  }
  out << "run: the installer's whole run in the guest, from its start to its exit.\n";
}

}  // namespace hc11::bench
