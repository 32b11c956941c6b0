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

// "SCI", "TOF", ... for a vector address, in the table at FFD6-FFFF or in
// its copy at BFD6-BFFF that the CPU fetches from in bootstrap mode; "?" for
// none.
std::string_view vectorName(std::uint16_t vector);

class RunReport {
 public:
  // Entries through one vector, and WAIs, logged one by one after each
  // reset; after that they are counted and the count logged at the next
  // reset and at the end.
  static constexpr unsigned repeatsLogged = 3;
  // Illegal opcodes, STOPs and COP resets, whatever their address: the
  // first ones after a reset from outside are logged one by one; then they
  // are counted, and a line with the count and the addresses they span
  // follows after `foldInterval` seconds of chip time, then after twice as
  // long, and so on, and at the next reset from outside and at the end. A
  // runaway that keeps trapping writes a few lines, not one a trap.
  static constexpr double foldInterval = 1.0;
  // Lines of what the program sends, so folded after this many.
  static constexpr unsigned programLinesLogged = 200;
  // Pin changes logged per port in a window of one second of chip time;
  // while the port goes on changing, each next window is twice as long, so
  // a port that never rests has ever fewer lines.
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
    double windowLength = 1.0;
    unsigned linesInWindow = 0;
    unsigned notLogged = 0;
  };
  // A kind of event folded into counts.
  struct Fold {
    unsigned seen = 0;     // since the last reset from outside
    unsigned counted = 0;  // not yet in a line
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    double from = 0.0;
    double lastLine = 0.0;
    double interval = foldInterval;
  };
  enum FoldKind { illegalFold, stopFold, copFold, programFold, foldKinds };

  void line(double at, const std::string& text) { emit_(at, text); }
  void summary(double at);
  void port(const chip::RunEvent& event);
  // Whether the event gets a line of its own; otherwise it is counted.
  bool logOne(FoldKind kind, double at, std::uint16_t address);
  void foldLine(FoldKind kind, double at);
  void endFolds(double at);

  Emit emit_;
  double now_ = 0.0;
  std::string cause_;
  unsigned resets_ = 0;
  unsigned loggedReset_ = 0;  // the last reset with a line of its own
  std::map<std::uint16_t, unsigned> vectorCounts_;
  unsigned waits_ = 0;
  std::array<Fold, foldKinds> folds_{};
  unsigned copFrom_ = 0;  // the first COP reset counted and not yet in a line
  std::uint16_t copVector_ = 0;
  std::array<PortState, 4> ports_{};
  ProgramText text_;
};

}  // namespace hc11::sim
