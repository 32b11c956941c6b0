#include "target/reset_trigger.h"

namespace hc11::sim {

void ResetTrigger::schedule(Micros now) {
  if (armed_ && attached_ && configured_)
    due_ = now + settle_;
  else
    due_.reset();
}

void ResetTrigger::hostOpened(Micros now) {
  attached_ = true;
  schedule(now);
}

void ResetTrigger::hostClosed() {
  attached_ = false;
  armed_ = true;
  due_.reset();
}

void ResetTrigger::lineSeen(bool configured, bool changed, Micros now) {
  if (configured && !configured_ && attached_) armed_ = true;
  configured_ = configured;
  if (changed || !due_) schedule(now);
}

void ResetTrigger::flushSeen(Micros now) {
  if (due_) schedule(now);
}

bool ResetTrigger::fire(Micros now) {
  if (!due_ || now < *due_) return false;
  due_.reset();
  if (!(armed_ && attached_ && configured_)) return false;
  armed_ = false;
  return true;
}

}  // namespace hc11::sim
