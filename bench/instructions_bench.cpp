#include "instructions_bench.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "installs.h"
#include "sim_log.h"
#include "support/temp_dir.h"

namespace hc11::bench {

namespace {

// The two lengths: the difference between them is what is counted.
constexpr unsigned shortInstall = 256;

bool valgrindFound() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/valgrind";
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::vector<std::string> callgrind(const std::string& log) {
  return {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--log-file=" + log};
}

long long countOf(const std::string& who, const std::string& log) {
  const auto n = collectedInstructions(e2e::readFile(log));
  if (!n)
    throw Failure(who + ": callgrind reported no count:\n" + lastLines(e2e::readFile(log), 8));
  return *n;
}

}  // namespace

std::optional<long long> collectedInstructions(std::string_view log) {
  const std::string_view key = "Collected : ";
  const auto at = log.rfind(key);
  if (at == std::string_view::npos) return std::nullopt;
  long long n = 0;
  bool digits = false;
  for (char c : log.substr(at + key.size())) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    digits = true;
  }
  return digits ? std::optional<long long>(n) : std::nullopt;
}

void runInstructionsSection(const Options& opt, Report& report) {
  auto& out = report.text();
  out << "\nUSER-SPACE INSTRUCTIONS PER EXCHANGED BYTE (valgrind --tool=callgrind, no wire "
         "timing)\n\n";
  if (!valgrindFound()) {
    out << "valgrind is not installed (Debian package valgrind): no instruction counts\n";
    return;
  }
  const Program& kavlen = opt.kavlen;
  const unsigned longInstall = kavlen.capacity;
  std::fprintf(stderr, "Instructions per byte (callgrind, %u and %u data bytes) ...\n", longInstall,
               shortInstall);
  e2e::TempDir work("hc11instr");
  const std::vector<std::string> simArgs = {"--idle-reset", "0"};
  const double safety = 300;

  // kavlen runs under callgrind through a script in its place, so the
  // install goes exactly as the others do.
  auto kavlenCount = [&](unsigned n) {
    const std::string log = work.file("kavlen-" + std::to_string(n) + ".log");
    const std::string script = work.file("kavlen-" + std::to_string(n) + ".sh");
    std::string text = "#!/bin/sh\nexec";
    for (const auto& arg : callgrind(log)) text += " '" + arg + "'";
    text += " '" + kavlen.path + "' \"$@\"\n";
    writeText(script, text);
    ::chmod(script.c_str(), 0755);
    Program wrapped = kavlen;
    wrapped.path = script;
    runInstall(wrapped, 's', n, simArgs, safety);
    return countOf("kavlen", log);
  };
  auto clientCount = [&](unsigned n) {
    const std::string log = work.file("client-" + std::to_string(n) + ".log");
    runReference(kavlen, n, simArgs, 2, safety, callgrind(log));
    return countOf("ref_client", log);
  };
  std::fprintf(stderr, "  kavlen ...\n");
  const long long kLong = kavlenCount(longInstall);
  const long long kShort = kavlenCount(shortInstall);
  std::fprintf(stderr, "  ref_client ...\n");
  const long long cLong = clientCount(longInstall);
  const long long cShort = clientCount(shortInstall);

  const unsigned between = longInstall - shortInstall;
  const unsigned exchanged = bootBytes + commandBytes + longInstall;
  const double kPerByte = static_cast<double>(kLong - kShort) / between;
  const double cPerByte = static_cast<double>(cLong - cShort) / between;
  out << format(
      "%-10s %7.0f a data byte (%lld and %lld for installs of %u and %u bytes; the "
      "whole install of %u exchanged bytes %.0f a byte)\n",
      "kavlen", kPerByte, kLong, kShort, longInstall, shortInstall, exchanged,
      static_cast<double>(kLong) / exchanged);
  out << format("%-10s %7.0f a data byte (%lld and %lld)\n", "ref_client", cPerByte, cLong, cShort);
  out << format(
      "kavlen / ref_client: %.1f x a data byte. A data byte is the difference of the "
      "two installs over the %u bytes between them: the start-up and the envoy fall "
      "out; the file's scan and its reading in the pass grow with the file and stay "
      "in. Counts move by a few per cent from run to run with the number of looks "
      "the echoes take.\n",
      cPerByte > 0 ? kPerByte / cPerByte : 0.0, between);
}

}  // namespace hc11::bench
