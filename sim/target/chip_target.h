// The emulated chip as the target at the end of the line: boot ROM, our
// envoy running on the CPU, the EEPROM, and its own chip clock.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chip/emulated_target.h"
#include "chip/variant.h"
#include "target/envoy_check.h"
#include "target/fault_plan.h"
#include "target/line_target.h"
#include "target/program_text.h"

namespace hc11::sim {

struct ChipTargetConfig {
  Variant variant = Variant::e2;
  // The chip's clock follows the host's one to one. Without it, the chip
  // runs ahead whenever the host waits for an answer (see ChipTarget).
  bool wire = false;
  // Reset when nothing has moved on the line for this long while the boot
  // ROM or the envoy runs and a host is attached; 0 disables it.
  Micros idleReset = 3'000'000;
  // The faults that still make sense when the chip's own envoy answers:
  // worn cells, and a cable pulled after the Nth byte.
  std::vector<StuckCell> stuck;
  std::vector<HangupFault> hangups;
  std::optional<EnvoyReference> envoy;
};

// The emulated 811E2 or A1 (CPU core, boot ROM, SCI, timer, EEPROM) at the
// end of the line: it runs whatever envoy the host downloads, and then the
// program that envoy installed.
//
// The chip has a clock of its own (chip seconds), in which everything it
// does is exact: 1200-baud characters, EEPROM pulses, the envoy's timer
// waits. With wire timing the chip clock follows the host's clock one to
// one, and the chip is brought up to the present at least every `tick`.
// Without it, the chip clock still follows the host's while the host has
// nothing outstanding, but after each batch of host bytes the chip runs
// as fast as the computer allows until it has taken the bytes in and
// answered (or `answerLimit` of chip time has gone by without an answer),
// and its clock stays that far ahead. The host then waits for nothing the
// chip does, only for itself.
//
// On a pseudo-terminal a break cannot be carried, so each time the chip
// starts sending a break (the boot ROM does, right after reset) the host
// gets one 00 byte instead, as a UART sees a break.
class ChipTarget final : public LineTarget {
 public:
  static constexpr Micros tick = 1'000;
  static constexpr double answerLimit = 0.6;  // two 255 ms pulses and the characters around them

  ChipTarget(ChipTargetConfig config, TargetSink& sink, Micros now);

  void reset(Micros now, std::string_view cause) override;
  void receive(std::span<const std::uint8_t> bytes, Micros now) override;
  void setHostAttached(bool attached, Micros now) override;
  void setHostBaud(unsigned baud) override;
  void shutdown(Micros now) override;
  std::optional<Micros> nextDeadline() const override;
  std::vector<Output> takeDue(Micros now) override;
  std::string_view stateName() const override;
  std::vector<std::uint8_t> eepromImage() const override;

  // The chip's clock, in seconds from power-on.
  double chipSeconds() const { return chip_.now(); }
  unsigned session() const { return session_; }
  unsigned dataPasses() const { return dataPass_; }
  bool programRunning() const { return stage_ == Stage::program; }

 private:
  enum class Stage { bootRom, envoy, program };

  double chipTimeAt(Micros now) const;
  void advance(Micros now);
  void runTo(chip::Cycles target);
  void look();
  void runForAnswer();
  void onSent(const chip::SentByte& sent);
  void deliver(std::uint8_t value, unsigned echo, const char* what);
  void envoyStarted();
  void programStarted();
  unsigned envoyAnswer(const chip::SentByte& sent);
  void beginDataPass();
  void endDataPass(bool complete);
  void applyStuckCells(unsigned pass);
  std::optional<Micros> idleResetAt() const;
  void note(const std::string& line);
  // One line for the data pass's EEPROM pulses: how many, how long.
  void notePulses();
  std::string chipTime() const;
  std::uint16_t windowBase() const { return chip_.windowStart(); }
  unsigned capacity() const { return static_cast<unsigned>(chip_.eepromWindow().size()); }

  ChipTargetConfig config_;
  TargetSink& sink_;
  chip::EmulatedTarget chip_;
  Micros start_;
  double ahead_ = 0.0;  // chip seconds ahead of the host's clock
  Micros now_;
  bool attached_ = false;
  unsigned hostBaud_ = 1200;
  // The cable was pulled (a hang-up fault): nothing reaches the host until
  // one is attached again.
  bool cut_ = false;
  unsigned long long produced_ = 0;  // bytes the chip has sent, all told

  Stage stage_ = Stage::bootRom;
  bool bootSeen_ = false;  // the boot ROM has run since the last reset
  bool breakOn_ = false;
  unsigned session_ = 0;
  unsigned dataPass_ = 0;

  // Per session, counted from the reset.
  unsigned received_ = 0;                // host bytes, the FF being the first
  std::vector<std::uint8_t> hostBytes_;  // the FF first
  BootImage bootEchoes_{};
  unsigned bootEchoCount_ = 0;
  unsigned answers_ = 0;  // the envoy's bytes
  // The mode asked for the 9600-baud pass: the envoy's next answer is the
  // sync byte's (5A at 9600, or 00 after the way back to 1200), and the
  // data come one host byte later.
  bool syncNext_ = false;
  std::size_t dataOffset_ = 0;
  double lastSentBaud_ = 0;
  std::uint8_t countHigh_ = 0;
  std::uint16_t count_ = 0;
  bool inDataPass_ = false;
  bool syncPending_ = false;  // the mode asked for 9600: the next answer tells
  bool fastPass_ = false;
  unsigned dataBase_ = 0;  // host byte number of data byte 0
  unsigned dataTotal_ = 0;
  unsigned dataDone_ = 0;
  unsigned lastReleasedEcho_ = 0;
  Micros lastReleasedAt_ = 0;
  unsigned undelivered_ = 0;
  unsigned garbled_ = 0;
  unsigned mismatches_ = 0;
  unsigned breaks_ = 0;
  Micros lastActivity_ = 0;

  // The EEPROM pulses since the reset, logged when the program starts: the
  // erases and programs an envoy gave, and how long.
  struct PulseTally {
    struct Kind {
      unsigned count = 0;
      chip::Cycles shortest = std::numeric_limits<chip::Cycles>::max();
      chip::Cycles longest = 0;
    };
    Kind program, erase;
    std::set<std::uint16_t> programmed;
    void add(const chip::EepromPulse& pulse);
    std::string describe() const;
  };
  PulseTally pulses_;
  PulseTally passPulses_;  // those of the data pass in progress, logged at its end

  // What the installed program sends, gathered into log lines.
  ProgramText programText_{[this](const std::string& line) { note(line); }};

  std::deque<Output> pending_;
};

}  // namespace hc11::sim
