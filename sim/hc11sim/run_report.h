// The log of a run: what the chip's RunEvents and the program's output
// mean to the person running it, one line each, with repeats held down.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "chip/emulated_target.h"
#include "target/program_text.h"

namespace hc11::sim {

// "SCI", "TOF", ... for a vector address; "?" for none.
std::string_view vectorName(std::uint16_t vector);

class RunReport {
 public:
  // Entries through one vector, and WAIs, logged one by one after each
  // reset; after that they are counted and the count logged at the next
  // reset and at the end.
  static constexpr unsigned repeatsLogged = 3;
  // Pin changes logged per port in one second of chip time.
  static constexpr unsigned portLinesPerSecond = 50;

  using Emit = std::function<void(double atSeconds, const std::string& line)>;
  explicit RunReport(Emit emit);

  // Before a reset from outside the chip (power on, the reset key).
  void resetComing(std::string cause) { cause_ = std::move(cause); }
  void event(const chip::RunEvent& event);
  void programByte(const chip::SentByte& sent);
  // The chip's clock has reached `nowSeconds` (for output without a line end).
  void tick(double nowSeconds);
  void finish(double nowSeconds);

 private:
  struct PortState {
    bool seen = false;
    std::uint8_t pins = 0;
    std::uint8_t driven = 0;
    double windowStart = 0.0;
    unsigned linesInWindow = 0;
    unsigned notLogged = 0;
  };

  void line(double at, const std::string& text) { emit_(at, text); }
  void summary(double at);
  void port(const chip::RunEvent& event);

  Emit emit_;
  double now_ = 0.0;
  std::string cause_;
  unsigned resets_ = 0;
  std::map<std::uint16_t, unsigned> vectorCounts_;
  unsigned waits_ = 0;
  std::array<PortState, 4> ports_{};
  ProgramText text_;
};

}  // namespace hc11::sim
