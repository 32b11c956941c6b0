// The interface every target at the end of the line implements (the
// protocol model and the emulated chip), and the sink it reports to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "target/fault_plan.h"

namespace hc11::sim {

class EepromModel;

// Receives what a target has to report. Calls are made from within the
// target's methods, before the bytes they concern are handed out.
class TargetSink {
 public:
  virtual ~TargetSink() = default;
  virtual void log(Micros at, std::string_view line) = 0;
  // A data pass ended (all bytes programmed, or cut short by a reset or a
  // hang-up); the EEPROM holds its final contents for that pass.
  virtual void dataPassEnded(const EepromModel& eeprom) { (void)eeprom; }
  // The emulated chip's EEPROM reached a state worth keeping (a data pass
  // ended, the installed program started).
  virtual void eepromSettled(std::span<const std::uint8_t> image) { (void)image; }
  // Host turnaround for data byte `index`: from the release of the
  // previous echo to this byte's arrival.
  virtual void turnaround(unsigned index, Micros micros) {
    (void)index;
    (void)micros;
  }
};

// Something the target does on the line at time `at`.
struct Output {
  enum class Kind { send, hangup };
  Kind kind = Kind::send;
  Micros at = 0;
  std::uint8_t byte = 0;
  unsigned echo = 0;  // echo number; 0 for bytes that are not numbered echoes
};

// The board at the far end of the host's serial line, as the event loop
// drives it: bytes from the host go in, what the board sends comes out once
// its time has come. Time is the host's clock in microseconds, passed in so
// that tests can use a fake one.
class LineTarget {
 public:
  virtual ~LineTarget() = default;

  // The RESET button (the boot ROM starts again).
  virtual void reset(Micros now, std::string_view cause) = 0;
  // Bytes that arrived from the host at `now`, in order, as one batch.
  virtual void receive(std::span<const std::uint8_t> bytes, Micros now) = 0;
  // Whether a host has the port open.
  virtual void setHostAttached(bool attached, Micros now) = 0;
  // The speed the host set on its side of the line (0: not a standard one).
  virtual void setHostBaud(unsigned baud) = 0;
  // Ends a data pass in progress, as at exit.
  virtual void shutdown(Micros now) = 0;

  // Earliest time at which takeDue() has something to do.
  virtual std::optional<Micros> nextDeadline() const = 0;
  // Outputs due at `now`, oldest first.
  virtual std::vector<Output> takeDue(Micros now) = 0;

  // Where the board is, for the log.
  virtual std::string_view stateName() const = 0;
  virtual std::vector<std::uint8_t> eepromImage() const = 0;
};

}  // namespace hc11::sim
