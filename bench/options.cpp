#include "options.h"

#include <filesystem>

#include "bench_support.h"

namespace hc11::bench {

const char* const usageText =
    "usage: hc11_bench [--out DIR] [--runs N] [--idle-seconds S] [--skip-wire] [--skip-fast] "
    "[--skip-turnaround] [--skip-idle] [--skip-calls] [--skip-instructions] [--skip-drivers] "
    "[--scale N] "
    "[--kavlen PATH] [--tormid PATH] [--no-spin]";

std::vector<std::string> Options::simArgs(std::vector<std::string> args) const {
  if (spin) args.push_back("--spin");
  return args;
}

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
    } else if (arg == "--skip-fast") {
      o.fast = false;
    } else if (arg == "--skip-turnaround") {
      o.turnaround = false;
    } else if (arg == "--skip-idle") {
      o.idle = false;
    } else if (arg == "--skip-calls") {
      o.calls = false;
    } else if (arg == "--skip-drivers") {
      o.drivers = false;
    } else if (arg == "--skip-instructions") {
      o.instructions = false;
    } else if (arg == "--scale") {
      o.scale = std::stoi(value());
      if (o.scale < 0) throw Failure("--scale must not be negative");
    } else if (arg == "--no-spin") {
      o.spin = false;
    } else if (arg == "--kavlen") {
      // Absolute, since each install runs in a directory of its own.
      o.kavlen.path = std::filesystem::absolute(value()).string();
    } else if (arg == "--tormid") {
      o.tormid.path = std::filesystem::absolute(value()).string();
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else {
      throw Failure(usageText);
    }
  }
  return o;
}

}  // namespace hc11::bench
