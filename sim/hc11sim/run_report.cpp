#include "hc11sim/run_report.h"

#include <algorithm>
#include <cstdio>

namespace hc11::sim {

namespace {

std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

std::string_view vectorName(std::uint16_t vector) {
  static constexpr std::string_view names[] = {
      "SCI", "SPI",           "PAI",  "PAOV", "TOF", "OC5", "OC4",  "OC3", "OC2",
      "OC1", "IC3",           "IC2",  "IC1",  "RTI", "IRQ", "XIRQ", "SWI", "illegal opcode",
      "COP", "clock monitor", "reset"};
  // Bootstrap mode's copy of the table answers at BFD6-BFFF.
  if ((vector & 0xFFC0U) == 0xBFC0U) vector = static_cast<std::uint16_t>(vector | 0x4000U);
  if (vector < 0xFFD6 || (vector & 1U) != 0) return "?";
  return names[(vector - 0xFFD6U) / 2U];
}

RunReport::RunReport(Emit emit)
    : emit_(std::move(emit)), text_([this](const std::string& text) {
        if (logOne(programFold, now_, 0)) line(now_, text);
      }) {}

void RunReport::event(const chip::RunEvent& e) {
  using Kind = chip::RunEvent::Kind;
  tick(e.atSeconds);
  now_ = e.atSeconds;
  switch (e.kind) {
    case Kind::reset:
    case Kind::copReset: {
      const bool outside = e.kind == Kind::reset;
      ++resets_;
      if (!outside) {
        if (folds_[copFold].counted == 0) copFrom_ = resets_;
        copVector_ = e.address;
        // One of many: the counts of what ran before it go on.
        if (!logOne(copFold, e.atSeconds, e.target)) return;
      }
      text_.flush();
      if (outside) endFolds(e.atSeconds);
      if (loggedReset_ > 0) summary(e.atSeconds);
      std::string why = outside ? cause_ : "COP failure: the watchdog was not serviced in time";
      cause_.clear();
      line(e.atSeconds,
           format("reset %u%s%s%s: vector %04X -> %04X", resets_, why.empty() ? "" : " (",
                  why.c_str(), why.empty() ? "" : ")", unsigned{e.address}, unsigned{e.target}));
      loggedReset_ = resets_;
      text_.restart();
      return;
    }
    case Kind::vector: {
      const unsigned n = ++vectorCounts_[e.address];
      if (n > repeatsLogged) return;
      std::string text = format("vector %04X (%s) -> %04X", unsigned{e.address},
                                std::string(vectorName(e.address)).c_str(), unsigned{e.target});
      if (n == repeatsLogged)
        text += format(" (from here on entries through %04X are counted)", unsigned{e.address});
      line(e.atSeconds, text);
      return;
    }
    case Kind::illegalOpcode:
      if (logOne(illegalFold, e.atSeconds, e.address))
        line(e.atSeconds,
             format("illegal opcode at %04X: the CPU traps through the illegal opcode vector%s",
                    unsigned{e.address},
                    folds_[illegalFold].seen == repeatsLogged
                        ? " (from here on illegal opcodes are counted)"
                        : ""));
      return;
    case Kind::wait: {
      const unsigned n = ++waits_;
      if (n > repeatsLogged) return;
      line(e.atSeconds, format("WAI at %04X: waiting for an interrupt%s", unsigned{e.address},
                               n == repeatsLogged ? " (from here on WAIs are counted)" : ""));
      return;
    }
    case Kind::stop:
      if (logOne(stopFold, e.atSeconds, e.address))
        line(e.atSeconds,
             format("STOP at %04X: the clocks stop until an interrupt%s", unsigned{e.address},
                    folds_[stopFold].seen == repeatsLogged ? " (from here on STOPs are counted)"
                                                           : ""));
      return;
    case Kind::erasedEeprom:
      line(e.atSeconds,
           format("the program ran into erased EEPROM at %04X (FF FF FF runs as STX $FFFF): "
                  "it has run off its end or jumped where no code is",
                  unsigned{e.address}));
      return;
    case Kind::unimplementedMemory:
      line(e.atSeconds,
           format("the program runs at %04X, where the chip has no memory (it reads FF)",
                  unsigned{e.address}));
      return;
    case Kind::portWrite:
      port(e);
      return;
  }
}

void RunReport::port(const chip::RunEvent& e) {
  if (e.port < 'A' || e.port > 'D') return;
  PortState& p = ports_[static_cast<std::size_t>(e.port - 'A')];
  if (p.seen && p.pins == e.pins && p.driven == e.driven) return;
  p.seen = true;
  p.pins = e.pins;
  p.driven = e.driven;
  if (e.atSeconds - p.windowStart >= p.windowLength) {
    if (p.notLogged > 0) {
      if (p.windowLength == 1.0)
        line(e.atSeconds, format("PORT%c: %u changes in the second before were not logged", e.port,
                                 p.notLogged));
      else
        line(e.atSeconds, format("PORT%c: %u changes in the %g s before were not logged", e.port,
                                 p.notLogged, p.windowLength));
    }
    // A port that keeps changing gets ever fewer lines: the next window is
    // twice as long, unless a whole window's time has passed without a change.
    const bool quiet = e.atSeconds - (p.windowStart + p.windowLength) >= p.windowLength;
    p.windowLength = quiet ? 1.0 : p.windowLength * 2;
    p.windowStart = e.atSeconds;
    p.linesInWindow = 0;
    p.notLogged = 0;
  }
  if (++p.linesInWindow > portLinesPerSecond) {
    ++p.notLogged;
    return;
  }
  std::string pins;
  for (int bit = 7; bit >= 0; --bit) {
    const auto mask = static_cast<std::uint8_t>(1U << bit);
    pins += (e.driven & mask) == 0 ? '-' : (e.pins & mask) != 0 ? '1' : '0';
  }
  line(e.atSeconds, format("PORT%c %s (%02X)", e.port, pins.c_str(), unsigned{e.pins}));
}

bool RunReport::logOne(FoldKind kind, double at, std::uint16_t address) {
  Fold& f = folds_[kind];
  if (++f.seen <= (kind == programFold ? programLinesLogged : repeatsLogged)) {
    f.lastLine = at;
    return true;
  }
  if (f.counted++ == 0) {
    f.low = f.high = address;
    f.from = at;
  }
  f.low = std::min(f.low, address);
  f.high = std::max(f.high, address);
  if (at - f.lastLine >= f.interval) {
    foldLine(kind, at);
    f.interval *= 2;
  }
  return false;
}

void RunReport::foldLine(FoldKind kind, double at) {
  Fold& f = folds_[kind];
  if (f.counted == 0) return;
  char span[16];
  if (f.low == f.high)
    std::snprintf(span, sizeof span, "%04X", unsigned{f.low});
  else
    std::snprintf(span, sizeof span, "%04X-%04X", unsigned{f.low}, unsigned{f.high});
  switch (kind) {
    case illegalFold:
      line(at,
           format("%u illegal opcodes at %s since %.6f s, each a trap", f.counted, span, f.from));
      break;
    case programFold:
      line(at, format("%u more lines of what the program sends since %.6f s were not logged",
                      f.counted, f.from));
      break;
    case stopFold:
      line(at, format("%u STOPs at %s since %.6f s", f.counted, span, f.from));
      break;
    case copFold:
      line(at, format("%u COP failure resets (reset %u to %u) since %.6f s: vector %04X -> %s",
                      f.counted, copFrom_, resets_, f.from, unsigned{copVector_}, span));
      copFrom_ = 0;
      break;
    case foldKinds:
      break;
  }
  f.counted = 0;
  f.lastLine = at;
}

void RunReport::endFolds(double at) {
  for (int kind = 0; kind < foldKinds; ++kind) {
    foldLine(static_cast<FoldKind>(kind), at);
    folds_[static_cast<std::size_t>(kind)] = Fold{};
  }
}

void RunReport::programByte(const chip::SentByte& sent) {
  tick(sent.atSeconds);
  now_ = sent.atSeconds;
  text_.add(sent.value, sent.atSeconds);
}

void RunReport::tick(double nowSeconds) {
  now_ = nowSeconds;
  text_.flushIfQuiet(nowSeconds);
}

void RunReport::summary(double at) {
  std::string counts;
  for (const auto& [vector, n] : vectorCounts_) {
    if (n <= repeatsLogged) continue;
    counts += format("%s%04X (%s) %u times", counts.empty() ? "" : ", ", unsigned{vector},
                     std::string(vectorName(vector)).c_str(), n);
  }
  if (waits_ > repeatsLogged)
    counts += format("%sWAI %u times", counts.empty() ? "" : ", ", waits_);
  if (!counts.empty()) line(at, "since reset " + std::to_string(loggedReset_) + ": " + counts);
  vectorCounts_.clear();
  waits_ = 0;
}

void RunReport::finish(double nowSeconds) {
  now_ = nowSeconds;
  text_.flush();
  for (int kind = 0; kind < foldKinds; ++kind) foldLine(static_cast<FoldKind>(kind), nowSeconds);
  summary(nowSeconds);
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    const PortState& p = ports_[i];
    if (p.notLogged == 0) continue;
    const char name = static_cast<char>('A' + i);
    if (p.windowLength == 1.0)
      line(nowSeconds,
           format("PORT%c: %u changes in the last second were not logged", name, p.notLogged));
    else
      line(nowSeconds, format("PORT%c: %u changes in the last %g s were not logged", name,
                              p.notLogged, p.windowLength));
  }
}

}  // namespace hc11::sim
