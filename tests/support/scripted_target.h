// A serial port whose far end behaves as a 68HC11 in bootstrap mode running
// an envoy: a sign of life after each reset, nothing for the opening FF, an
// echo for each of the 256 boot bytes and the three command bytes, and for
// each data byte what the EEPROM cell then holds. Faults are scripted by the
// index of the byte received since the port was opened (0 is the FF).
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/doubles.h"
#include "support/installer_texts.h"

namespace hc11::test {

class ScriptedTarget : public SerialPort {
 public:
  explicit ScriptedTarget(FakeClock& clock) : clock_(clock) {}

  // --- what the test sets up
  ErrorCode openError = 0;                  // fail the open with this code
  std::string openAdvice{};                 // ... and this advice
  bool signOfLifeAtOpen = true;             // a 00 byte right after the open
  ErrorCode signOfLifeFault = 0;            // instead of the 00, a receive fault
  double resetDelay = 3.0;                  // operator's reset after a failed phase
  std::map<int, std::string> echoOverride;  // index -> bytes sent back instead
  std::map<int, ErrorCode> faultAt;         // index -> receive fault instead of the echo
  std::map<int, ErrorCode> writeFaultAt;    // index -> the write of that byte fails
  std::map<int, double> echoDelay;          // index -> seconds until the echo
  std::map<int, std::uint8_t> dataMask;     // data index -> bits the cell keeps
  int silentFrom = -1;                      // from this index on, nothing comes back
  // Bytes the target sends at a time of its own choosing.
  void sendAt(double at, std::string bytes) { incoming_.push_back({at, std::move(bytes), 0}); }
  void faultAtTime(double at, ErrorCode code) { incoming_.push_back({at, "", code}); }

  // --- what the test reads back
  std::vector<std::vector<std::uint8_t>> sessions;  // bytes received, per open
  std::vector<std::uint8_t> eeprom;                 // cells programmed, per data index
  int opens = 0, closes = 0;
  const std::vector<std::uint8_t>& received() const { return sessions.back(); }

  // --- SerialPort
  void open(int portNumber) override;
  void writeByte(std::uint8_t byte) override;
  int waitingCount() override;
  std::string readWaiting(int n) override;
  void close() override;
  bool isOpen() const override { return open_; }
  std::string devicePath(int portNumber) const override {
    return "/dev/scripted" + std::to_string(portNumber);
  }
  int port = 0;

 private:
  struct Arrival {
    double at;
    std::string bytes;
    ErrorCode fault;
  };
  void deliverDue();
  void queue(int index, std::string bytes);

  FakeClock& clock_;
  bool open_ = false;
  std::deque<Arrival> incoming_;
  std::string waiting_;
  ErrorCode latched_ = 0;
  // The target's own idea of where the exchange is since its last reset.
  int phaseIndex_ = 0;
  bool phaseFailed_ = false;
};

// A board that answers as the envoy does in the first pass after the port
// opens: it takes the number of data bytes the count bytes announce (at most
// the EEPROM's), then starts the program and echoes nothing more.
class EnvoyLikeTarget : public ScriptedTarget {
 public:
  EnvoyLikeTarget(FakeClock& clock, int capacity) : ScriptedTarget(clock), capacity_(capacity) {}
  void writeByte(std::uint8_t byte) override {
    ScriptedTarget::writeByte(byte);
    const auto& got = received();
    if (got.size() != 259) return;
    announced = std::min(got[257] * 256 + got[258], capacity_);
    silentFrom = firstData + announced;
  }
  int announced = -1;

 private:
  int capacity_;
};

// The bytes the target received since its last open, as a string; empty
// when the port was never opened.
inline std::string wireOf(const ScriptedTarget& t) {
  return t.sessions.empty() ? "" : std::string(t.received().begin(), t.received().end());
}

}  // namespace hc11::test
