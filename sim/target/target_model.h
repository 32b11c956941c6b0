// The protocol model of a board in bootstrap mode running an envoy: the
// phases of the exchange, its echoes, the EEPROM it programs and the faults
// it is told to make.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chip/variant.h"
#include "target/eeprom_model.h"
#include "target/envoy_check.h"
#include "target/fault_plan.h"
#include "target/line_target.h"

namespace hc11::sim {

// Where the target is in the bootstrap sequence.
enum class Phase {
  awaitingReset,  // not yet reset, or cut off by a hang-up
  bootFirstByte,  // boot ROM at 7812.5 baud, waiting for the host's FF
  bootLoad,       // boot ROM at 1200 baud, taking the 256 RAM bytes
  envoyCommand,   // envoy running, taking count high, count low, mode
  envoyFallBack,  // the mode asked for 9600 baud; waiting for the host's 00 at 1200
  envoyData,      // envoy programming data bytes
  running,        // the installed program runs; nothing is echoed
};

std::string_view phaseName(Phase phase);

// One byte at 1200 baud, 8N1: ten bit times.
inline constexpr Micros byteTime1200 = 8333;

struct TargetConfig {
  Variant variant = Variant::e2;
  // Model the serial line's timing: every byte takes byteTime1200 to
  // shift in or out, and each data cell takes its programming time.
  bool wire = false;
  // Reset when no byte has moved for this long while the boot ROM or the
  // envoy waits for the host; 0 disables it.
  Micros idleReset = 3'000'000;
  FaultPlan faults;
  std::optional<EnvoyReference> envoy;
};

// The target's behaviour on the serial line, with time passed in so it can
// be driven by a fake clock. Bytes from the host go in through receive();
// what the target sends comes out of takeDue() once its time has come.
class TargetModel final : public LineTarget {
 public:
  TargetModel(TargetConfig config, TargetSink& sink);

  // A reset: any transmission in progress is cut, the boot ROM starts and
  // gives its sign of life (a 00 byte, standing for the break).
  void reset(Micros now, std::string_view cause) override;

  // Bytes that arrived from the host at `now`, in order, as one batch.
  void receive(std::span<const std::uint8_t> bytes, Micros now) override;

  // Whether a host has the port open. Without one nobody would notice a
  // reset, so the idle reset waits.
  void setHostAttached(bool attached, Micros now) override;

  // The host's line speed. The SCI samples at 1200 baud (after the FF), so
  // bytes sent at any other speed arrive as garbage and are dropped.
  void setHostBaud(unsigned baud) override;

  // Ends a data pass in progress, as at exit.
  void shutdown(Micros now) override;

  // Earliest time at which takeDue() has something to do.
  std::optional<Micros> nextDeadline() const override;
  // When the next scheduled output falls due, if any.
  std::optional<Micros> nextOutputAt() const;
  // Outputs due at `now`, oldest first; also performs a due idle reset.
  std::vector<Output> takeDue(Micros now) override;

  Phase phase() const { return phase_; }
  std::string_view stateName() const override { return phaseName(phase_); }
  std::vector<std::uint8_t> eepromImage() const override { return eeprom_.image(); }
  unsigned session() const { return session_; }
  unsigned dataPasses() const { return dataPass_; }
  const EepromModel& eeprom() const { return eeprom_; }
  const BootImage& bootRam() const { return ram_; }
  std::uint16_t count() const { return count_; }
  std::uint8_t mode() const { return mode_; }
  unsigned dataTotal() const { return dataTotal_; }
  unsigned dataDone() const { return dataIndex_; }

 private:
  void receiveOne(std::uint8_t byte, Micros arrival);
  void process(std::uint8_t byte, Micros arrival, Micros start);
  void scheduleEcho(std::uint8_t value, Micros start, Micros work);
  void push(Output out);
  void beginDataPass(Micros now);
  void endDataPass(Micros now, bool complete);
  void note(Micros at, const std::string& line);
  std::optional<Micros> idleResetAt() const;
  Micros byteTime() const { return config_.wire ? byteTime1200 : 0; }
  unsigned capacity() const { return eeprom_.window().size; }

  TargetConfig config_;
  TargetSink& sink_;
  EepromModel eeprom_;

  Phase phase_ = Phase::awaitingReset;
  bool hostAttached_ = false;
  unsigned hostBaud_ = 1200;
  unsigned session_ = 0;
  unsigned dataPass_ = 0;

  // Per session.
  unsigned bytesReceived_ = 0;
  unsigned echoNumber_ = 0;
  // The FF the --echo-ff fault sends back, before the first boot echo.
  std::optional<std::uint8_t> ffEcho_;
  bool silent_ = false;
  bool muted_ = false;  // the byte being processed gets no answer
  unsigned bootIndex_ = 0;
  BootImage ram_{};
  unsigned commandIndex_ = 0;
  std::uint8_t countHigh_ = 0;
  std::uint16_t count_ = 0;
  std::uint8_t mode_ = 0;
  Micros cellTime_ = 0;
  unsigned dataTotal_ = 0;
  unsigned dataIndex_ = 0;
  unsigned garbled_ = 0;
  unsigned ignored_ = 0;
  unsigned sentAhead_ = 0;
  unsigned overruns_ = 0;
  unsigned mismatches_ = 0;

  // Line timing: when the receive line is free for the next byte, when
  // the last accepted byte leaves the receive data register, and when the
  // firmware is ready for the next one.
  Micros rxLineFree_ = 0;
  Micros rdrReadAt_ = 0;
  Micros busyUntil_ = 0;
  Micros lastActivity_ = 0;

  unsigned lastScheduledEcho_ = 0;
  unsigned lastReleasedEcho_ = 0;
  Micros lastReleasedAt_ = 0;

  std::deque<Output> pending_;
};

}  // namespace hc11::sim
