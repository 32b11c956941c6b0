#include "fast_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "sim_log.h"

namespace hc11::bench {

namespace {

// One byte, ten bit times, at the two rates: the host's side of the line
// (the envoy's 9615 baud is a hair shorter).
constexpr Micros slowByte = wireByteTime;
constexpr Micros fastByte = 1042;

// What the target's log says when the host's first byte of a session (the
// FF) begins to shift in, and when the data pass begins and ends; each line
// carries the chip's own time.
constexpr std::string_view ffMarker = "host byte 0 begins";
constexpr std::string_view passBegins = "data pass ";
constexpr std::string_view passComplete = " complete: ";

struct FastCase {
  const Program* program;
  char key;
  bool fast;
  bool overAnother;  // the window holds another program first
};

const char* modeName(char key) { return key == 'P' ? "hard" : "soft"; }

// The program the chip holds before an install "over another program".
std::vector<std::uint8_t> anotherProgram(unsigned n) {
  std::vector<std::uint8_t> bytes(n);
  for (unsigned i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 100);
  return bytes;
}

// The pulses a cell that holds `old` needs to come to hold `wanted`: an
// erase only where a bit must rise, then a program pulse in soft mode when
// the cell still differs, in hard mode whenever the byte has a 0 bit.
unsigned pulsesFor(std::uint8_t old, std::uint8_t wanted, bool hard) {
  const bool erase = (wanted & ~old & 0xFF) != 0;
  const std::uint8_t after = erase ? 0xFF : old;
  const bool program = wanted != 0xFF && (hard || after != wanted);
  return (erase ? 1u : 0u) + (program ? 1u : 0u);
}

struct Limits {
  Micros eeprom = 0;     // the pulses alone
  Micros dataPass = 0;   // each cell its pulses or a 9600-baud byte, the longer
  Micros whole = 0;      // FF to the last echo, at the case's rate
  Micros slowWhole = 0;  // the same install at 1200 baud throughout
  unsigned pulses = 0;
};

Limits limitsFor(const FastCase& c, const std::vector<std::uint8_t>& data,
                 const std::vector<std::uint8_t>& before) {
  const bool hard = c.key == 'P';
  const Micros pulse = hard ? 10000 : 2000;
  Limits l;
  Micros slowData = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const unsigned n = pulsesFor(i < before.size() ? before[i] : 0xFF, data[i], hard);
    l.pulses += n;
    l.eeprom += n * pulse;
    l.dataPass += std::max<Micros>(n * pulse, fastByte);
    slowData += 2 * slowByte + n * pulse;
  }
  // The FF shifts in; the envoy and the three command bytes go in and come
  // back at 1200.
  const Micros opening = slowByte + (bootBytes + commandBytes) * 2 * slowByte;
  // The sync byte and its echo, the first data byte in, the last echo out.
  l.whole = opening + 2 * fastByte + fastByte + l.dataPass + fastByte;
  l.slowWhole = opening + slowData;
  if (!c.fast) l.whole = l.slowWhole;
  return l;
}

// The chip's own time in a log line, or a negative number when it has none.
double chipSeconds(const std::string& line) {
  const auto at = line.find("[chip ");
  if (at == std::string::npos) return -1;
  return std::strtod(line.c_str() + at + 6, nullptr);
}

struct Measured {
  Micros whole = 0;     // the FF begins to shift in -> the last echo's stop bit
  Micros dataPass = 0;  // the data pass begins -> the last echo's stop bit
  std::vector<std::string> problems;
};

// The last session of the log: the one the measured install made.
Measured measure(const std::vector<LogLine>& log, bool fast) {
  double ff = -1, begin = -1, end = -1;
  for (const auto& line : log) {
    if (line.text.find(ffMarker) != std::string::npos) {
      ff = chipSeconds(line.text);
      begin = end = -1;
    } else if (line.text.starts_with(passBegins) &&
               line.text.find(passComplete) != std::string::npos) {
      end = chipSeconds(line.text);
    } else if (line.text.starts_with(passBegins) &&
               line.text.find(" bytes from ") != std::string::npos) {
      begin = chipSeconds(line.text);
    }
  }
  Measured m;
  if (ff < 0)
    m.problems.push_back(format("no \"%s\" in the target's log", std::string(ffMarker).c_str()));
  if (begin < 0 || end < 0) m.problems.push_back("the target's log has no complete data pass");
  if (!m.problems.empty()) return m;
  // The chip notes the pass's end when the last answer leaves the envoy for
  // the transmitter; its stop bit goes out one byte later.
  const double last = end + static_cast<double>(fast ? fastByte : slowByte) / 1e6;
  m.whole = static_cast<Micros>((last - ff) * 1e6);
  m.dataPass = static_cast<Micros>((last - begin) * 1e6);
  return m;
}

struct FastResult {
  FastCase what;
  Limits limits;
  Measured measured;
};

FastResult runCase(const Options& opt, const FastCase& c) {
  const Program& p = *c.program;
  InstallPlan plan;
  plan.modeKey = c.key;
  plan.data = payload(p.capacity);
  if (c.overAnother) plan.before = anotherProgram(p.capacity);
  if (c.fast) plan.args = {"--fast"};
  FastResult r{c, limitsFor(c, plan.data, plan.before), {}};
  std::fprintf(stderr, "  %s %s%s%s, %u bytes: about %.0f s ...\n", p.name.c_str(), modeName(c.key),
               c.fast ? " --fast" : "", c.overAnother ? " over another program" : "", p.capacity,
               static_cast<double>(r.limits.whole) / 1e6 + (c.overAnother ? 15 : 2));
  const double safety = 3.0 * static_cast<double>(r.limits.slowWhole) / 1e6 + 60;
  const std::vector<std::string> simArgs =
      opt.simArgs({"--cpu", "--wire", "--idle-reset", "0", "--envoy", envoyPath(p)});
  const auto run = runInstallPlan(p, plan, simArgs, safety);
  r.measured = measure(parseSimLog(run.simLog), c.fast);
  if (run.simLog.find("envoy matches") == std::string::npos)
    r.measured.problems.push_back("the target did not log \"envoy matches\"");
  return r;
}

}  // namespace

void runFastSection(const Options& opt, Report& report) {
  std::fprintf(stderr, "The 9600-baud data pass (hc11sim --cpu --wire, our envoy):\n");
  const Program* k = &opt.kavlen;
  const Program* t = &opt.tormid;
  const std::vector<FastCase> cases = {
      {k, 's', true, false},  {k, 'P', true, false}, {k, 's', true, true},   {k, 'P', true, true},
      {t, 's', true, false},  {t, 'P', true, false}, {k, 's', false, false}, {k, 'P', false, false},
      {t, 's', false, false}, {t, 'P', false, false}};
  std::vector<FastResult> results;
  for (const auto& c : cases) results.push_back(runCase(opt, c));

  auto& out = report.text();
  out << "\nTHE 9600-BAUD DATA PASS (--fast; hc11sim --cpu --wire: the emulated chip runs our "
         "envoy)\n"
      << "Whole: from the FF's arrival at the chip to the last echo's stop bit. Its limit: FF, "
         "envoy and command bytes at 1200\n"
      << "(" << ms(slowByte) << " ms a byte each way), the sync byte and its echo, then for each "
      << "cell the pulses it needs or one\n"
      << "9600-baud byte (" << ms(fastByte) << " ms), the longer. Data: from the mode's echo to "
      << "the last echo; its EEPROM limit is the pulses alone.\n"
      << "Pulses: an erase only where a bit must rise; soft programs a cell that differs, hard "
         "every cell with a 0 bit.\n"
      << "Without --fast the same install runs at 1200 throughout (limit: 2 bytes of line a "
         "cell, plus its pulses).\n"
      << "The limits count whole characters; a receiver takes a character at the middle of its "
         "stop bit, so a run\n"
      << "can come in under them by up to half a bit a character (a ratio a little under 1).\n\n";
  out << format("%-7s %-4s %-6s %-7s %5s %6s | %9s %9s %6s | %9s %9s %6s | %9s\n", "program",
                "mode", "rate", "window", "bytes", "pulses", "whole s", "limit s", "ratio",
                "data s", "EEPROM s", "ratio", "1200 lim s");
  auto ratio = [](Micros a, Micros b) {
    return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
  };
  for (const auto& r : results) {
    const auto& p = *r.what.program;
    const auto& l = r.limits;
    const auto& m = r.measured;
    out << format("%-7s %-4s %-6s %-7s %5u %6u | %9s %9s %6.3f | %9s %9s %6.3f | %9s\n",
                  p.name.c_str(), modeName(r.what.key), r.what.fast ? "9600" : "1200",
                  r.what.overAnother ? "other" : "erased", p.capacity, l.pulses,
                  seconds(m.whole).c_str(), seconds(l.whole).c_str(), ratio(m.whole, l.whole),
                  seconds(m.dataPass).c_str(), seconds(l.eeprom).c_str(),
                  ratio(m.dataPass, l.eeprom), seconds(l.slowWhole).c_str());
    for (const auto& problem : m.problems) out << "    doubtful: " << problem << "\n";
  }

  // The goals: the data pass of kavlen --fast within 1.10 x its EEPROM
  // limit, and the whole install under 10 s soft and 27 s hard, into an
  // erased window.
  for (const auto& r : results) {
    if (!r.what.fast || r.what.overAnother) continue;
    const auto& p = *r.what.program;
    const auto& m = r.measured;
    const bool sound = m.problems.empty();
    const double dataRatio = ratio(m.dataPass, r.limits.eeprom);
    if (&p == k) {
      report.goal(format("kavlen --fast %s %u bytes into an erased E2: data pass within 1.10 x "
                         "its EEPROM limit (%s s for %s s, %.3f x)",
                         modeName(r.what.key), p.capacity, seconds(m.dataPass).c_str(),
                         seconds(r.limits.eeprom).c_str(), dataRatio),
                  sound && dataRatio <= 1.10);
    }
    const double bound = r.what.key == 'P' ? 27.0 : 10.0;
    report.goal(
        format("%s --fast %s %u bytes into an erased window: FF to the last echo under "
               "%.0f s (%s s; at 1200 baud %s s)",
               p.name.c_str(), modeName(r.what.key), p.capacity, bound, seconds(m.whole).c_str(),
               [&] {
                 for (const auto& s : results)
                   if (!s.what.fast && s.what.program == r.what.program && s.what.key == r.what.key)
                     return seconds(s.measured.whole);
                 return std::string("-");
               }()
                   .c_str()),
        sound && static_cast<double>(m.whole) / 1e6 < bound);
  }
}

}  // namespace hc11::bench
