// The hc11sim program's main loop: the target at the end of the
// pseudo-terminal, its log, dump and turnaround files.
#pragma once

#include <termios.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hc11sim/options.h"
#include "hc11sim/user_terminal.h"
#include "target/chip_target.h"
#include "target/line_settings.h"
#include "target/line_target.h"
#include "target/pty_port.h"
#include "target/reset_trigger.h"
#include "target/sim_log.h"

namespace hc11::sim {

// Runs the target (the built-in model, or the emulated chip with --cpu)
// against the pseudo-terminal: one poll() loop over the terminal, the
// open/close watch, signals and the keyboard, sleeping until the next byte
// or the next thing the target has scheduled.
class SimApp : public TargetSink {
 public:
  explicit SimApp(SimOptions options);  // throws std::runtime_error
  ~SimApp() override;

  int run();

  void log(Micros at, std::string_view line) override;
  void dataPassEnded(const EepromModel& eeprom) override;
  void eepromSettled(std::span<const std::uint8_t> image) override;
  void turnaround(unsigned index, Micros micros) override;

 private:
  Micros now() const;
  void hostOpened(Micros t);
  void hostClosed(Micros t, const char* how);
  void readMaster(Micros t);
  void checkLine(Micros t);
  void handleKeys(Micros t);
  void hangUp(Micros t);
  void flushOut(Micros t);
  void writeDump();
  void writeDump(std::span<const std::uint8_t> image);
  void announceLink();
  // Takes the keys when the terminal has come to hc11sim, leaves them when
  // it has gone to another job.
  void followTerminal(Micros t);

  SimOptions options_;
  UserTerminal terminal_;
  bool interactive_;
  std::unique_ptr<SimLog> log_;
  std::unique_ptr<PtyPort> port_;
  std::unique_ptr<LineTarget> target_;
  ChipTarget* chip_ = nullptr;  // the target, with --cpu
  ResetTrigger trigger_;
  std::FILE* turnaroundFile_ = nullptr;

  int signalFd_ = -1;
  bool quit_ = false;
  int openCount_ = 0;
  std::optional<LineSettings> line_;
  Micros nextLineCheck_ = 0;
  std::vector<std::uint8_t> outBuf_;
  unsigned dropped_ = 0;
  bool unreadReported_ = false;
};

}  // namespace hc11::sim
