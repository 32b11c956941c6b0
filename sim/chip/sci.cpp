#include "chip/sci.h"

#include <algorithm>
#include <array>
#include <utility>

#include "chip/registers.h"

namespace hc11::chip {

namespace {
constexpr std::uint8_t receiveFlags = bits::rdrf | bits::idle | bits::orun | bits::nf | bits::fe;
constexpr std::uint8_t transmitFlags = bits::tdre | bits::tc;
}  // namespace

void Sci::reset(Cycles now) {
  closeBreak(now);
  baud_ = 0;
  sccr1_ = 0;
  sccr2_ = 0;
  status_ = bits::tdre | bits::tc;
  seen_ = 0;
  rdr_ = 0;
  receiving_ = false;
  rxSearchFrom_ = static_cast<double>(now);
  idleArmed_ = false;
  tdrFull_ = false;
  preamblePending_ = false;
  shifting_ = false;
}

Cycles Sci::bitCycles() const {
  static constexpr std::array<Cycles, 4> prescale{1, 3, 4, 13};
  return 16 * prescale[(baud_ >> 4) & 3U] << (baud_ & 7U);
}

void Sci::sync(Cycles now) {
  syncTransmitter(now);
  syncReceiver(now);
}

void Sci::syncReceiver(Cycles now) {
  const double t = static_cast<double>(now);
  if ((sccr2_ & bits::re) == 0) {
    receiving_ = false;
    rxSearchFrom_ = t;
    return;
  }
  for (;;) {
    if (!receiving_) {
      const auto edge = rx_.nextFallingEdge(rxSearchFrom_);
      // IDLE: a whole character time of mark after a received frame.
      if (idleArmed_ && (!edge || *edge > idleAt_) && idleAt_ <= t) {
        status_ |= bits::idle;
        idleArmed_ = false;
      }
      if (!edge || *edge > t) {
        rxSearchFrom_ = std::max(rxSearchFrom_, t);
        return;
      }
      receiving_ = true;
      rxGarbled_ = false;
      rxStart_ = *edge;
      rxBit_ = static_cast<double>(bitCycles());
      rxBits_ = frameBits();
    }
    const double stopSample = rxStart_ + (rxBits_ - 0.5) * rxBit_;
    if (stopSample > t) return;
    receiving_ = false;
    const double startSample = rxStart_ + 0.5 * rxBit_;
    if (rx_.levelAt(startSample)) {
      // A glitch, not a start bit: look for an edge after it.
      rxSearchFrom_ = startSample;
      continue;
    }
    std::uint16_t data = 0;
    for (int bit = 0; bit < rxBits_ - 2; ++bit) {
      if (rx_.levelAt(rxStart_ + (bit + 1.5) * rxBit_))
        data = static_cast<std::uint16_t>(data | 1U << bit);
    }
    completeFrame(data, rxGarbled_ || !rx_.levelAt(stopSample));
    rxSearchFrom_ = stopSample;
    idleArmed_ = true;
    idleAt_ = stopSample + (0.5 + rxBits_) * rxBit_;
  }
}

void Sci::completeFrame(std::uint16_t data, bool framingError) {
  if ((status_ & bits::rdrf) != 0) {
    // The new byte is lost; SCDR keeps the unread one.
    status_ |= bits::orun;
    return;
  }
  rdr_ = static_cast<std::uint8_t>(data);
  if (rxBits_ == 11) {
    sccr1_ = static_cast<std::uint8_t>((sccr1_ & ~bits::r8) | ((data & 0x100) != 0 ? bits::r8 : 0));
  }
  status_ |= bits::rdrf;
  if (framingError) status_ |= bits::fe;
}

std::optional<Cycles> Sci::nextReceiveSample() const {
  if ((sccr2_ & bits::re) == 0) return std::nullopt;
  if (receiving_) return ceilCycles(rxStart_ + (rxBits_ - 0.5) * rxBit_);
  const auto edge = rx_.nextFallingEdge(rxSearchFrom_);
  if (!edge) return std::nullopt;
  return ceilCycles(*edge + (frameBits() - 0.5) * static_cast<double>(bitCycles()));
}

Cycles Sci::nextEvent() const {
  Cycles next = shifting_ ? shiftEnd_ : ~Cycles{0};
  if (const auto sample = nextReceiveSample()) next = std::min(next, *sample);
  if ((sccr2_ & bits::re) != 0 && idleArmed_) next = std::min(next, ceilCycles(idleAt_));
  return next;
}

void Sci::syncTransmitter(Cycles now) {
  while (shifting_ && shiftEnd_ <= now) {
    shifting_ = false;
    if (shiftKind_ == Shift::data)
      sent_.push_back({toSeconds(shiftEnd_), shiftValue_, shiftBaud_, shiftOrigin_});
    startNextFrame(shiftEnd_);
  }
}

void Sci::startNextFrame(Cycles at) {
  if ((sccr2_ & bits::te) == 0) {
    // The pin goes back to port D; what TDR holds waits for TE.
    closeBreak(at);
    status_ |= bits::tc;
    return;
  }
  if (preamblePending_) {
    preamblePending_ = false;
    closeBreak(at);
    beginShift(Shift::preamble, at);
    return;
  }
  if (tdrFull_) {
    closeBreak(at);
    tdrFull_ = false;
    shiftValue_ = tdr_;
    shiftOrigin_ = tdrOrigin_;
    status_ |= bits::tdre;
    beginShift(Shift::data, at);
    return;
  }
  if ((sccr2_ & bits::sbk) != 0) {
    if (!breakFrom_) breakFrom_ = at;
    beginShift(Shift::lineBreak, at);
    return;
  }
  closeBreak(at);
  status_ |= bits::tc;
}

void Sci::beginShift(Shift kind, Cycles at) {
  shifting_ = true;
  shiftKind_ = kind;
  shiftBaud_ = baudRate();
  shiftEnd_ = at + static_cast<Cycles>(frameBits()) * bitCycles();
}

void Sci::closeBreak(Cycles at) {
  if (!breakFrom_) return;
  breaks_.push_back({toSeconds(*breakFrom_), toSeconds(at)});
  breakFrom_.reset();
}

std::uint8_t Sci::read(std::uint8_t offset) {
  switch (offset) {
    case reg::baud:
      return baud_;
    case reg::sccr1:
      return sccr1_;
    case reg::sccr2:
      return sccr2_;
    case reg::scsr:
      seen_ = status_;
      return status_;
    case reg::scdr: {
      status_ = static_cast<std::uint8_t>(status_ & ~(seen_ & receiveFlags));
      seen_ = static_cast<std::uint8_t>(seen_ & ~receiveFlags);
      return rdr_;
    }
    default:
      return 0;
  }
}

void Sci::write(std::uint8_t offset, std::uint8_t value, Cycles now) {
  switch (offset) {
    case reg::baud:
      if (value != baud_) {
        // A frame on the line while the rate changes is sampled partly at
        // one rate and partly at the other: garbage at either end.
        if (shifting_ && shiftKind_ == Shift::data) shiftBaud_ = 0.0;
        if (receiving_) rxGarbled_ = true;
      }
      baud_ = value;
      return;
    case reg::sccr1:
      sccr1_ = static_cast<std::uint8_t>((sccr1_ & bits::r8) | (value & 0x58));
      return;
    case reg::sccr2: {
      const std::uint8_t old = sccr2_;
      sccr2_ = value;
      if ((value & bits::re) != 0 && (old & bits::re) == 0) {
        receiving_ = false;
        rxSearchFrom_ = static_cast<double>(now);
      }
      // Turning the transmitter on queues an idle character first.
      if ((value & bits::te) != 0 && (old & bits::te) == 0) preamblePending_ = true;
      if (!shifting_) startNextFrame(now);
      return;
    }
    case reg::scdr:
      tdr_ = value;
      tdrFull_ = true;
      tdrOrigin_ = origin_;
      status_ = static_cast<std::uint8_t>(status_ & ~(seen_ & transmitFlags));
      seen_ = static_cast<std::uint8_t>(seen_ & ~transmitFlags);
      if (!shifting_) startNextFrame(now);
      return;
    default:
      return;
  }
}

bool Sci::interruptRequested() const {
  const auto on = [this](std::uint8_t enable, std::uint8_t flags) {
    return (sccr2_ & enable) != 0 && (status_ & flags) != 0;
  };
  return on(bits::tie, bits::tdre) || on(bits::tcie, bits::tc) ||
         on(bits::rie, bits::rdrf | bits::orun) || on(bits::ilie, bits::idle);
}

bool Sci::receiverReady() const { return (sccr2_ & bits::re) != 0 && (status_ & bits::rdrf) == 0; }

std::vector<SentByte> Sci::takeSent() { return std::exchange(sent_, {}); }

std::vector<LineBreak> Sci::takeBreaks() { return std::exchange(breaks_, {}); }

}  // namespace hc11::chip
