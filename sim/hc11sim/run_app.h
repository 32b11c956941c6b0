// hc11sim --run: the emulated chip starts from an EEPROM image as the board
// does after an installation, with its SCI on the user's terminal or on a
// pseudo-terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chip/emulated_target.h"
#include "hc11sim/escape_keys.h"
#include "hc11sim/options.h"
#include "hc11sim/run_report.h"
#include "hc11sim/user_terminal.h"
#include "target/pty_port.h"
#include "target/sim_log.h"

namespace hc11::sim {

// The 811E2 resets in single-chip mode: the reset vector and every interrupt
// vector come from the EEPROM at FFD6-FFFF. The A1 starts in bootstrap mode
// and is sent a break, on which its boot ROM jumps to B600; interrupts then
// go through the boot ROM's RAM pseudo-vectors.
//
// Chip time follows the wall clock (or, with --fast, runs as fast as it
// can), so characters leave at the rate the program set in BAUD. Keys from
// the terminal reach the SCI at whatever rate BAUD selects; a host on the
// pseudo-terminal is heard at the rate it set on its side, and a mismatch
// garbles the bytes as on a board.
class RunApp {
 public:
  explicit RunApp(SimOptions options);  // throws std::runtime_error
  ~RunApp();
  RunApp(const RunApp&) = delete;
  RunApp& operator=(const RunApp&) = delete;

  int run();

 private:
  double chipTarget() const;
  void resetChip(const std::string& cause);
  // Runs the chip up to `until`, or as far as it gets in a few
  // milliseconds of host time; returns whether it got there.
  bool advanceChip(double until);
  bool runForOver() const;
  void feedKeys();
  void collect();
  void deliver(const chip::SentByte& sent);
  void handleKeys();
  void handleSignals();
  void watchLink();
  void readLink();
  void checkLinkRate();
  // `waitMillis`: how long each piece for standard output may wait for room.
  void flushOut(int waitMillis = 0);
  void log(const std::string& line);
  void logAt(double chipSeconds, const std::string& line);

  SimOptions options_;
  bool onTerminal_;  // the SCI is on the user's terminal (no --link)
  std::unique_ptr<SimLog> log_;
  std::unique_ptr<chip::EmulatedTarget> board_;
  std::unique_ptr<PtyPort> port_;
  RunReport report_;
  EscapeKeys keys_;
  UserTerminal terminal_;

  int signalFd_ = -1;
  bool keysOpen_ = true;
  bool keysFromTerminal_ = false;
  std::deque<std::uint8_t> keysWaiting_;  // for the SCI, in order
  std::optional<chip::Cycles> runForCycles_;
  unsigned unshown_ = 0;
  unsigned untaken_ = 0;
  bool quit_ = false;
  std::int64_t startMicros_ = 0;

  int opens_ = 0;
  unsigned hostBaud_ = 0;
  std::int64_t nextLineCheck_ = 0;
  std::vector<std::uint8_t> toTerminal_;
  std::vector<std::uint8_t> toLink_;
  unsigned undelivered_ = 0;
  unsigned garbled_ = 0;
};

}  // namespace hc11::sim
