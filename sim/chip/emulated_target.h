// A whole target board for the virtual target program: the chip, a CPU core,
// the boot ROM, and the host's serial line, in simulated time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chip/boot_rom.h"
#include "chip/chip.h"
#include "cpu/cpu.h"

namespace hc11::chip {

struct TargetOptions {
  Mode mode = Mode::bootstrap;
  std::optional<std::uint8_t> config;  // factory CONFIG when unset
  double hostBaud = 1200.0;
  // Collect RunEvents (what a program does that a person running it wants
  // to hear about); off for installations, which nobody watches that way.
  bool watch = false;
};

// Something the running program did, for the log of a run.
struct RunEvent {
  enum class Kind {
    reset,     // the CPU took the reset vector `address`, to `target`
    copReset,  // the watchdog ran out; the CPU took the COP vector `address`, to `target`
    vector,    // an interrupt entry (hardware, SWI, illegal opcode) through `address`, to `target`
               // (vectors as fetched: BFC0-BFFF in the special modes, as for the reset)
    illegalOpcode,        // an illegal opcode at `address`
    wait,                 // WAI at `address`
    stop,                 // STOP at `address` (with S clear: the clocks stop)
    erasedEeprom,         // the CPU runs into erased EEPROM (FF FF FF) at `address`
    unimplementedMemory,  // the CPU runs at `address`, where nothing is mapped (reads FF)
    portWrite,            // port `port` set to `pins` on the pins in `driven`
  };
  Kind kind;
  double atSeconds;
  std::uint16_t address = 0;
  std::uint16_t target = 0;
  char port = 0;
  std::uint8_t pins = 0;
  std::uint8_t driven = 0;
};

// Time is the serial line's time in seconds, starting at 0 at construction.
// The host queues bytes at the times it sends them and then lets the target
// run up to a point in time; what the chip put on TxD meanwhile is collected
// with takeSent(). Nothing runs between runUntil() calls, so a caller can
// drive the target from a real clock or from a test's script alike.
//
// Bytes the host sends while the SCI still holds an unread byte overrun it,
// as on a real chip: the host has to wait for echoes the way the real
// protocol does.
class EmulatedTarget {
 public:
  explicit EmulatedTarget(Variant variant, TargetOptions options = {});

  // The RESET pin: the chip and CPU restart (the boot ROM in bootstrap mode).
  // RAM and EEPROM keep their contents; time goes on.
  void reset();

  void setHostBaud(double baud) { chip_.rxLine().setBaud(baud); }
  // The start bit begins at `atSeconds`, or when the host's previous byte has
  // left, or now, whichever is latest.
  void hostSends(std::uint8_t byte, double atSeconds);
  void runUntil(double seconds);
  double now() const { return toSeconds(chip_.now()); }

  // Bytes that left TxD since the last call, in order, each with the end of
  // its stop bit and who wrote it (boot ROM echo, envoy, installed program).
  std::vector<SentByte> takeSent();
  // Breaks that ended since the last call (the boot ROM's break, ...).
  std::vector<LineBreak> takeBreaks();
  bool sendingBreak();

  std::uint16_t windowStart() const { return chip_.eeprom().start(); }
  std::span<const std::uint8_t> eepromWindow() const { return chip_.eeprom().cells(); }
  void setStuckMask(std::uint16_t address, std::uint8_t keepMask) {
    chip_.eeprom().setStuckMask(address, keepMask);
  }
  // EEPROM pulses from now on, taken with takeEepromPulses().
  void recordEepromPulses(bool on) { chip_.eeprom().recordPulses(on); }
  std::vector<EepromPulse> takeEepromPulses() { return chip_.eeprom().takePulses(); }
  // What the EEPROM holds before anything runs (an earlier installation, say).
  void presetEeprom(std::uint16_t address, std::uint8_t value) {
    chip_.eeprom().poke(address, value);
  }

  // The CPU has run code in the EEPROM window since the boot ROM last handed
  // over: the installed program has started.
  bool installedProgramRunning() const { return installedSince_.has_value(); }
  std::optional<double> installedProgramStartedAt() const { return installedSince_; }
  bool inBootRom() const { return bootRom_.active(); }

  // What the program did since the last call (only with TargetOptions::watch).
  std::vector<RunEvent> takeEvents();
  // The host holds its TxD at space for `lengthSeconds` from `atSeconds`.
  void hostSendsBreak(double atSeconds, double lengthSeconds);

  Chip& chip() { return chip_; }
  cpu::Cpu& cpu() { return cpu_; }

 private:
  void enter(const BootHandoff& handoff);
  void notePc(std::uint16_t pc);
  bool inWindow(std::uint16_t pc) const;
  void cpuReset(RunEvent::Kind kind);
  void watchStep(std::uint16_t pc);
  void noteStepResult(std::uint64_t entriesBefore, unsigned illegalBefore,
                      cpu::RunState stateBefore, std::uint16_t pc);
  bool idleUntilWake(Cycles target);
  void addEvent(RunEvent event);

  Chip chip_;
  cpu::Cpu cpu_;
  BootRom bootRom_;
  std::optional<double> installedSince_;
  bool watch_;
  std::vector<RunEvent> events_;
  // Reported once per reset: a runaway would repeat them on every step.
  bool erasedReported_ = false;
  bool unmappedReported_ = false;
};

}  // namespace hc11::chip
