#include "report.h"

#include "bench_support.h"
#include "support/temp_dir.h"

namespace hc11::bench {

namespace {

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

std::string loadAverage() {
  std::string text = e2e::readFile("/proc/loadavg");
  for (int field = 0, pos = 0; pos < static_cast<int>(text.size()); ++pos) {
    if (text[static_cast<std::size_t>(pos)] == ' ' && ++field == 3) return text.substr(0, pos);
  }
  return text.empty() ? "unknown" : text;
}

std::string ms(Micros us) { return format("%.3f", static_cast<double>(us) / 1000.0); }
std::string seconds(Micros us) { return format("%.3f", static_cast<double>(us) / 1e6); }
std::string percent(double fraction) { return format("%.3f %%", fraction * 100.0); }

void Report::cpuRow(std::string label, const CpuWindow& cpu, bool first) {
  cpuRows_.insert(first ? cpuRows_.begin() : cpuRows_.end(), {std::move(label), cpu});
}

std::string Report::finish() {
  std::ostringstream out;
  out << text_.str();
  if (!cpuRows_.empty()) {
    bool fine = true;
    for (const auto& [label, cpu] : cpuRows_) fine = fine && cpu.fromSchedstat;
    const char* source =
        fine ? "/proc/PID/task/*/schedstat" : "/proc/PID/stat utime + stime (clock ticks)";
    out << "\nCPU: the program's own process, " << source << ", against wall time\n"
        << "(installs: from the mode key to the closing prompt; wake-ups: its context "
           "switches, /proc/PID/status)\n\n";
    out << format("%-46s %9s %10s %10s %9s\n", "phase", "wall s", "CPU ms", "fraction", "wake-ups");
    for (const auto& [label, cpu] : cpuRows_) {
      out << format("%-46s %9.3f %10.3f %10s %9lld\n", label.c_str(), cpu.wallSeconds,
                    static_cast<double>(cpu.cpuNanos) / 1e6, percent(cpu.fraction()).c_str(),
                    cpu.contextSwitches);
      goals_.emplace_back(
          format("CPU under 1%% in the %s (%s)", label.c_str(), percent(cpu.fraction()).c_str()),
          cpu.fraction() < 0.01);
    }
  }
  out << "\nload average at the end: " << loadAverage() << "\n";
  out << "\nGOALS\n";
  for (const auto& [text, met] : goals_) out << format("  %-8s %s\n", verdict(met), text.c_str());
  return out.str();
}

}  // namespace hc11::bench
