#include "hc11sim/run_report.h"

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
  if (vector < 0xFFD6 || (vector & 1U) != 0) return "?";
  return names[(vector - 0xFFD6U) / 2U];
}

RunReport::RunReport(Emit emit)
    : emit_(std::move(emit)), text_([this](const std::string& text) { line(now_, text); }) {}

void RunReport::event(const chip::RunEvent& e) {
  using Kind = chip::RunEvent::Kind;
  tick(e.atSeconds);
  now_ = e.atSeconds;
  switch (e.kind) {
    case Kind::reset:
    case Kind::copReset: {
      text_.flush();
      if (resets_ > 0) summary(e.atSeconds);
      ++resets_;
      std::string why =
          e.kind == Kind::copReset ? "COP failure: the watchdog was not serviced in time" : cause_;
      cause_.clear();
      line(e.atSeconds,
           format("reset %u%s%s%s: vector %04X -> %04X", resets_, why.empty() ? "" : " (",
                  why.c_str(), why.empty() ? "" : ")", unsigned{e.address}, unsigned{e.target}));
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
      line(e.atSeconds,
           format("illegal opcode at %04X: the CPU traps through FFF8", unsigned{e.address}));
      return;
    case Kind::wait: {
      const unsigned n = ++waits_;
      if (n > repeatsLogged) return;
      line(e.atSeconds, format("WAI at %04X: waiting for an interrupt%s", unsigned{e.address},
                               n == repeatsLogged ? " (from here on WAIs are counted)" : ""));
      return;
    }
    case Kind::stop:
      line(e.atSeconds,
           format("STOP at %04X: the clocks stop until an interrupt", unsigned{e.address}));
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
  if (e.atSeconds - p.windowStart >= 1.0) {
    if (p.notLogged > 0)
      line(e.atSeconds,
           format("PORT%c: %u changes in the second before were not logged", e.port, p.notLogged));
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
  if (!counts.empty()) line(at, "since reset " + std::to_string(resets_) + ": " + counts);
  vectorCounts_.clear();
  waits_ = 0;
}

void RunReport::finish(double nowSeconds) {
  now_ = nowSeconds;
  text_.flush();
  summary(nowSeconds);
  for (std::size_t i = 0; i < ports_.size(); ++i)
    if (ports_[i].notLogged > 0)
      line(nowSeconds, format("PORT%c: %u changes in the last second were not logged",
                              static_cast<char>('A' + i), ports_[i].notLogged));
}

}  // namespace hc11::sim
