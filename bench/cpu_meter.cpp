#include "cpu_meter.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "support/temp_dir.h"

namespace hc11::bench {

namespace {

std::optional<long long> readFirstNumber(const std::filesystem::path& path) {
  std::ifstream in(path);
  long long value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

long long contextSwitches(const std::filesystem::path& proc) {
  std::ifstream in(proc / "status");
  long long total = 0;
  std::string line;
  while (std::getline(in, line)) {
    for (std::string_view key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
      if (line.starts_with(key)) total += std::stoll(line.substr(key.size()));
    }
  }
  return total;
}

}  // namespace

std::optional<CpuReading> readCpu(pid_t pid) {
  namespace fs = std::filesystem;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  const long long switches = contextSwitches(proc);
  std::error_code ec;
  long long total = 0;
  bool any = false;
  for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
    auto nanos = readFirstNumber(task.path() / "schedstat");
    if (!nanos) {
      any = false;
      break;
    }
    total += *nanos;
    any = true;
  }
  if (any) return CpuReading{total, true, switches};

  // utime and stime are fields 14 and 15; the command name before them is in
  // parentheses and may hold spaces.
  const std::string stat = test::readFile((proc / "stat").string());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long long utime = 0;
  long long stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return CpuReading{(utime + stime) * (1'000'000'000LL / (ticks > 0 ? ticks : 100)), false,
                    switches};
}

double monotonicSeconds() {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

CpuMeter::CpuMeter(pid_t pid) : pid_(pid) {
  auto r = readCpu(pid_);
  if (!r) throw Failure("cannot read the CPU time of process " + std::to_string(pid_));
  start_ = *r;
  startWall_ = monotonicSeconds();
}

CpuWindow CpuMeter::stop() const {
  auto r = readCpu(pid_);
  if (!r) throw Failure("cannot read the CPU time of process " + std::to_string(pid_));
  return {monotonicSeconds() - startWall_, r->nanos - start_.nanos,
          r->fromSchedstat && start_.fromSchedstat, r->contextSwitches - start_.contextSwitches};
}

}  // namespace hc11::bench
