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

void ResetTrigger::lineSeen(Line line, bool changed, Micros now) {
  const bool configured = line == Line::boot;
  if (configured && !configured_ && cooked_ && attached_) armed_ = true;
  if (line == Line::cooked) cooked_ = true;
  if (configured) cooked_ = false;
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
