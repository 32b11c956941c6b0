// A serial port whose far end behaves as a 68HC11 in bootstrap mode running
// an envoy: a sign of life after each reset, nothing for the opening FF, an
// echo for each of the 256 boot bytes and the three command bytes, and for
// each data byte what the EEPROM cell then holds. Faults are scripted by the
// index of the byte received since the port was opened (0 is the FF).
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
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
  // Our envoy's 9600-baud data pass: asked for by bit 7 of the mode byte, it
  // goes to 9600 after the mode's echo and waits for the sync byte 5A. At a
  // rate that differs from the PC's, each side hears the other's bytes as
  // garbage (the target ignores them; the PC gets a damaged character or a
  // garbled byte). A sync byte it does not hear rightly takes the envoy back
  // to 1200, where a 00 starts the data at 1200; a 00 at 1200 in place of
  // the sync byte does so at once.
  bool fastEnvoy = false;
  bool refuses9600 = false;  // the adapter keeps 1200 when asked for 9600
  bool deafAt9600 = false;   // the board's line does not carry 9600
  // An envoy that hears the sync byte wrongly: it sends this back (at 9600,
  // or at 1200 after going back first) and waits for the 00 at 1200.
  std::string syncAnswer;
  bool syncAnswerAt1200 = false;
  // Bytes the target sends at a time of its own choosing.
  void sendAt(double at, std::string bytes) { incoming_.push_back({at, std::move(bytes), 0}); }
  void faultAtTime(double at, ErrorCode code) { incoming_.push_back({at, "", code}); }

  // --- what the test reads back
  std::vector<std::vector<std::uint8_t>> sessions;  // bytes received, per open
  std::vector<std::uint8_t> eeprom;                 // cells programmed, per data index
  int opens = 0, closes = 0;
  // Each rate change the PC asked for: the bytes written before it, and the
  // rate asked for.
  std::vector<std::pair<int, int>> rateChanges;
  int pcRate = 1200;      // the PC's line
  int targetRate = 1200;  // the board's SCI
  // For each byte written since the open, how many bytes the PC had read
  // by then.
  std::vector<int> readsBeforeWrite;
  int bytesRead = 0;
  std::vector<double> writeTimes;  // the clock at each byte written since the open
  const std::vector<std::uint8_t>& received() const { return sessions.back(); }
  // When the next byte or fault that is not yet waiting arrives.
  std::optional<double> nextArrival() const;

  // --- SerialPort
  void open(int portNumber) override;
  void writeByte(std::uint8_t byte) override;
  int waitingCount() override;
  std::string readWaiting(int n) override;
  int setRate(int baud) override;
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
  enum class Sync { none, awaitingSync, awaitingZero };
  Sync sync_ = Sync::none;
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

// Idles as poll() does on a quiet line: for the whole time asked for, or
// until the target's next byte arrives when the wait is on the port. Fake
// time jumps to whichever comes first, so a wait that asks to block past a
// deadline is seen to do so.
class BlockingWaiter : public Waiter {
 public:
  BlockingWaiter(FakeClock& clock, const ScriptedTarget& target) : clock_(clock), target_(target) {}
  void idle(double seconds, unsigned waitOn) override {
    double until = clock_.now + std::max(0.0, seconds);
    if ((waitOn & serialInput) != 0)
      if (const std::optional<double> at = target_.nextArrival()) until = std::min(until, *at);
    clock_.now = std::max(clock_.now, until);
    if (++idles > 1'000'000) throw std::runtime_error("the run waits for ever");
  }
  void endIfSignalled() override {}
  long idles = 0;

 private:
  FakeClock& clock_;
  const ScriptedTarget& target_;
};

// The bytes the target received since its last open, as a string; empty
// when the port was never opened.
inline std::string wireOf(const ScriptedTarget& t) {
  return t.sessions.empty() ? "" : std::string(t.received().begin(), t.received().end());
}

}  // namespace hc11::test
