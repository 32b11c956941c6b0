#include "support/scripted_target.h"

#include <algorithm>

namespace hc11::test {

void ScriptedTarget::open(int portNumber) {
  port = portNumber;
  if (openError != 0)
    throw PlatformFailure{openError, "opening COM" + std::to_string(portNumber), "", openAdvice};
  open_ = true;
  ++opens;
  sessions.emplace_back();
  incoming_.clear();
  waiting_.clear();
  latched_ = 0;
  phaseIndex_ = 0;
  phaseFailed_ = false;
  sync_ = Sync::none;
  pcRate = 1200;
  targetRate = 1200;
  readsBeforeWrite.clear();
  bytesRead = 0;
  writeTimes.clear();
  if (signOfLifeFault != 0)
    faultAtTime(clock_.now, signOfLifeFault);
  else if (signOfLifeAtOpen)
    sendAt(clock_.now, std::string(1, '\0'));
}

void ScriptedTarget::queue(int index, std::string bytes) {
  const double at = clock_.now + (echoDelay.count(index) ? echoDelay[index] : 0.0);
  if (faultAt.count(index)) {
    // A break or a damaged character: the target was reset and waits for
    // a new opening FF.
    incoming_.push_back({at, "", faultAt[index]});
    phaseIndex_ = 0;
    sync_ = Sync::none;
    targetRate = 1200;
    return;
  }
  if (echoOverride.count(index)) bytes = echoOverride[index];
  if (silentFrom >= 0 && index >= silentFrom) return;
  if (bytes.empty()) return;
  if (targetRate != pcRate) {
    // A 1200-baud character is seen at 9600 as a long low: a framing
    // error. One at 9600 is seen at 1200 as a short start and ones.
    if (pcRate == 9600) {
      incoming_.push_back({at, std::string(1, '\0'), 57});
    } else {
      incoming_.push_back({at, std::string(bytes.size(), '\xF8'), 0});
    }
    return;
  }
  incoming_.push_back({at, std::move(bytes), 0});
}

int ScriptedTarget::setRate(int baud) {
  if (!open_) throw PlatformFailure{52, "setting the rate of the port", "not open"};
  rateChanges.emplace_back(static_cast<int>(sessions.back().size()), baud);
  if (baud == 9600 && refuses9600) return pcRate;
  pcRate = baud;
  return pcRate;
}

void ScriptedTarget::writeByte(std::uint8_t byte) {
  if (!open_) throw PlatformFailure{52, "writing to the port", "not open"};
  auto& got = sessions.back();
  const int index = static_cast<int>(got.size());
  if (writeFaultAt.count(index))
    throw PlatformFailure{writeFaultAt[index], "writing to COM" + std::to_string(port), ""};
  got.push_back(byte);
  readsBeforeWrite.push_back(bytesRead);
  writeTimes.push_back(clock_.now);
  const bool heard = pcRate == targetRate && !(deafAt9600 && pcRate == 9600);
  if (sync_ == Sync::awaitingSync) {
    // A 00 at 1200 is a framing error and then a quiet line: the PC has
    // gone back to 1200, and the 00 is answered there.
    if (pcRate == 1200 && byte == 0) {
      sync_ = Sync::none;
      targetRate = 1200;
      queue(index, std::string(1, '\0'));
      return;
    }
    // Not heard rightly: back to 1200, where only a 00 starts the data.
    if (!heard || byte != 0x5A) {
      sync_ = Sync::awaitingZero;
      targetRate = 1200;
      return;
    }
    if (syncAnswer.empty()) {
      sync_ = Sync::none;
      queue(index, std::string(1, '\x5A'));
      return;
    }
    if (syncAnswerAt1200) targetRate = 1200;
    queue(index, syncAnswer);
    sync_ = Sync::awaitingZero;
    targetRate = 1200;
    return;
  }
  if (sync_ == Sync::awaitingZero) {
    if (heard && byte == 0) {
      sync_ = Sync::none;
      queue(index, std::string(1, '\0'));
    }
    return;
  }
  // At another rate than the board's, or a 9600 the board's line does not
  // carry, a byte is noise: the board waits on.
  if (!heard) return;
  const int phase = phaseIndex_++;
  std::string echo(1, static_cast<char>(byte));
  if (phase == 0) {
    // The boot ROM sends nothing for the FF.
    queue(index, "");
    return;
  }
  if (phase > 259) {
    const int dataIndex = phase - 260;
    std::uint8_t cell = byte;
    if (dataMask.count(dataIndex)) cell = static_cast<std::uint8_t>(cell | ~dataMask[dataIndex]);
    if (eeprom.size() <= static_cast<std::size_t>(dataIndex))
      eeprom.resize(static_cast<std::size_t>(dataIndex) + 1, 0xFF);
    eeprom[static_cast<std::size_t>(dataIndex)] = cell;
    echo = std::string(1, static_cast<char>(cell));
  }
  queue(index, echo);
  if (phase == 259 && fastEnvoy && (byte & 0x80) != 0) {
    // Its echo has left; the SCI changes rate.
    targetRate = 9600;
    sync_ = Sync::awaitingSync;
  }
  // A boot or command byte whose echo was damaged: the operator sees the
  // error and presses reset.
  const bool damaged = echoOverride.count(index) && echoOverride[index] != echo;
  if (phase <= 259 && damaged) phaseFailed_ = true;
  if ((phase == 256 || phase == 259) && phaseFailed_) {
    phaseIndex_ = 0;
    phaseFailed_ = false;
    sendAt(clock_.now + resetDelay, std::string(1, '\0'));
  }
}

void ScriptedTarget::deliverDue() {
  // Delays and sendAt can queue arrivals out of time order; the stable sort keeps those due
  // together in the order they were queued.
  std::stable_sort(incoming_.begin(), incoming_.end(),
                   [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
  while (!incoming_.empty() && incoming_.front().at <= clock_.now) {
    Arrival a = incoming_.front();
    incoming_.pop_front();
    if (a.fault != 0 && latched_ == 0) latched_ = a.fault;
    waiting_ += a.bytes;
  }
}

int ScriptedTarget::waitingCount() {
  if (!open_) return 0;
  deliverDue();
  // A latched fault makes the caller read, so that it meets the fault.
  if (waiting_.empty() && latched_ != 0) return 1;
  return static_cast<int>(std::min<std::size_t>(waiting_.size(), queueSize));
}

std::string ScriptedTarget::readWaiting(int n) {
  if (n <= 0) return "";
  deliverDue();
  if (latched_ != 0) {
    const ErrorCode code = latched_;
    latched_ = 0;
    throw PlatformFailure{code, "receiving from the port", ""};
  }
  std::string taken = waiting_.substr(0, static_cast<std::size_t>(n));
  waiting_.erase(0, taken.size());
  bytesRead += static_cast<int>(taken.size());
  return taken;
}

std::optional<double> ScriptedTarget::nextArrival() const {
  std::optional<double> next;
  for (const Arrival& a : incoming_)
    if (!next || a.at < *next) next = a.at;
  return next;
}

void ScriptedTarget::close() {
  if (!open_) return;
  open_ = false;
  ++closes;
}

}  // namespace hc11::test
