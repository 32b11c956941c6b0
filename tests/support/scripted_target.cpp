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
    return;
  }
  if (echoOverride.count(index)) bytes = echoOverride[index];
  if (silentFrom >= 0 && index >= silentFrom) return;
  if (!bytes.empty()) incoming_.push_back({at, std::move(bytes), 0});
}

void ScriptedTarget::writeByte(std::uint8_t byte) {
  if (!open_) throw PlatformFailure{52, "writing to the port", "not open"};
  auto& got = sessions.back();
  const int index = static_cast<int>(got.size());
  if (writeFaultAt.count(index))
    throw PlatformFailure{writeFaultAt[index], "writing to COM" + std::to_string(port), ""};
  got.push_back(byte);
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
  return taken;
}

void ScriptedTarget::close() {
  if (!open_) return;
  open_ = false;
  ++closes;
}

}  // namespace hc11::test
