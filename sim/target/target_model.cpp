#include "target/target_model.h"

#include <algorithm>
#include <cstdio>

namespace hc11::sim {

namespace {

// Per-session cap on repeated warnings, so a misbehaving host cannot bury
// the log.
constexpr unsigned warningLimit = 8;

std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string echoLabel(unsigned echo) {
  if (echo >= 1 && echo <= 256) return format("echo %u (boot byte %u)", echo, echo - 1);
  if (echo == 257) return "echo 257 (count high)";
  if (echo == 258) return "echo 258 (count low)";
  if (echo == 259) return "echo 259 (mode)";
  return format("echo %u (data byte %u)", echo, echo - 260);
}

}  // namespace

std::string_view phaseName(Phase phase) {
  switch (phase) {
    case Phase::awaitingReset:
      return "awaiting reset";
    case Phase::bootFirstByte:
      return "boot ROM, waiting for FF";
    case Phase::bootLoad:
      return "boot ROM, loading";
    case Phase::envoyCommand:
      return "envoy, command";
    case Phase::envoyFallBack:
      return "envoy, awaiting the fall-back 00";
    case Phase::envoyData:
      return "envoy, data";
    case Phase::running:
      return "running";
  }
  return "?";
}

TargetModel::TargetModel(TargetConfig config, TargetSink& sink)
    : config_(std::move(config)),
      sink_(sink),
      eeprom_(eepromWindow(config_.variant), config_.faults.stuck) {}

void TargetModel::note(Micros at, const std::string& line) { sink_.log(at, line); }

void TargetModel::reset(Micros now, std::string_view cause) {
  if (phase_ == Phase::envoyData) endDataPass(now, false);
  pending_.clear();
  ++session_;
  phase_ = Phase::bootFirstByte;
  bytesReceived_ = 0;
  echoNumber_ = 0;
  ffEcho_.reset();
  bootIndex_ = 0;
  commandIndex_ = 0;
  count_ = 0;
  mode_ = 0;
  dataTotal_ = 0;
  dataIndex_ = 0;
  garbled_ = ignored_ = sentAhead_ = overruns_ = mismatches_ = 0;
  lastScheduledEcho_ = lastReleasedEcho_ = 0;
  rxLineFree_ = rdrReadAt_ = busyUntil_ = lastActivity_ = now;
  silent_ =
      std::any_of(config_.faults.silentAfter.begin(), config_.faults.silentAfter.end(),
                  [&](const EchoFault& f) { return f.echo == 0 && f.limit.activeIn(session_); });
  note(now, format("reset %u (%.*s)", session_, static_cast<int>(cause.size()), cause.data()));
  if (silent_) note(now, "fault: silent from the reset on");
  // The boot ROM holds TxD in break until the host's first start bit; a
  // pseudo-terminal cannot carry a break, so one 00 stands for it.
  push({Output::Kind::send, now, 0x00, 0});
}

void TargetModel::setHostAttached(bool attached, Micros now) {
  hostAttached_ = attached;
  // Idle time counts from when someone could have seen the target.
  if (attached) lastActivity_ = std::max(lastActivity_, now);
}

void TargetModel::setHostBaud(unsigned baud) { hostBaud_ = baud; }

void TargetModel::receive(std::span<const std::uint8_t> bytes, Micros now) {
  for (auto b : bytes) receiveOne(b, now);
}

void TargetModel::receiveOne(std::uint8_t byte, Micros arrival) {
  lastActivity_ = std::max(lastActivity_, arrival);
  if (phase_ == Phase::awaitingReset) {
    if (ignored_++ < warningLimit) note(arrival, format("ignored 0x%02X: target not reset", byte));
    return;
  }
  if (hostBaud_ != 1200) {
    if (garbled_++ < warningLimit)
      note(arrival,
           format("byte 0x%02X sent at %u baud: garbage to the SCI, dropped", byte, hostBaud_));
    return;
  }
  ++bytesReceived_;

  const bool expectsEcho = phase_ == Phase::bootLoad || phase_ == Phase::envoyCommand ||
                           phase_ == Phase::envoyFallBack || phase_ == Phase::envoyData;
  if (expectsEcho && lastScheduledEcho_ != lastReleasedEcho_ && sentAhead_++ < warningLimit)
    note(arrival, format("host sent 0x%02X before %s had gone out", byte,
                         echoLabel(lastScheduledEcho_).c_str()));

  // The byte shifts in after the host's previous one, then waits in the
  // receive data register until the firmware gets to it. A byte that
  // finishes shifting in while the register still holds one is lost to
  // an overrun.
  const Micros rxDone = std::max(arrival, rxLineFree_) + byteTime();
  rxLineFree_ = rxDone;
  if (config_.wire && rdrReadAt_ > rxDone) {
    if (overruns_++ < warningLimit)
      note(arrival,
           format("overrun: 0x%02X lost (%s)", byte, std::string(phaseName(phase_)).c_str()));
    return;
  }
  const Micros start = std::max(rxDone, busyUntil_);
  rdrReadAt_ = start;
  busyUntil_ = start;
  lastActivity_ = std::max(lastActivity_, start);

  // A hang-up fault lets the byte take effect but cuts the line before
  // its echo.
  const bool hangup = std::any_of(config_.faults.hangups.begin(), config_.faults.hangups.end(),
                                  [&](const HangupFault& f) {
                                    return f.bytes == bytesReceived_ && f.limit.activeIn(session_);
                                  });
  if (hangup) {
    note(arrival, format("fault: hang-up after %u bytes received (%s)", bytesReceived_,
                         std::string(phaseName(phase_)).c_str()));
    muted_ = true;
  }
  process(byte, arrival, start);
  if (hangup) {
    muted_ = false;
    if (phase_ == Phase::envoyData) endDataPass(arrival, false);
    phase_ = Phase::awaitingReset;
    push({Output::Kind::hangup, start, 0, 0});
  }
}

void TargetModel::process(std::uint8_t byte, Micros arrival, Micros start) {
  switch (phase_) {
    case Phase::awaitingReset:
      break;
    case Phase::bootFirstByte: {
      if (byte != 0xFF)
        note(arrival,
             format("first byte 0x%02X is not FF; the boot ROM takes it as the speed byte", byte));
      bool echoFf = config_.faults.echoFf && config_.faults.echoFf->activeIn(session_);
      // The echo goes out just before the first boot byte's echo, not at
      // once: a host reads away what waits right after its FF, so an echo
      // that came back at once would be taken or missed by the race between
      // the two processes. This way the host always meets it.
      if (echoFf && !silent_ && !muted_) {
        note(arrival, format("fault: echoing the first byte 0x%02X", byte));
        ffEcho_ = byte;
      }
      phase_ = Phase::bootLoad;
      return;
    }
    case Phase::bootLoad: {
      ram_[bootIndex_++] = byte;
      scheduleEcho(byte, start, 0);
      if (bootIndex_ == ram_.size()) {
        note(arrival, "boot 256 bytes");
        if (config_.envoy) {
          if (auto at = firstDifference(config_.envoy->image, ram_))
            note(arrival,
                 format("envoy differs from %s at byte %zu (expected 0x%02X, got 0x%02X)",
                        config_.envoy->name.c_str(), *at, config_.envoy->image[*at], ram_[*at]));
          else
            note(arrival, "envoy matches " + config_.envoy->name);
        }
        phase_ = Phase::envoyCommand;
        commandIndex_ = 0;
      }
      return;
    }
    case Phase::envoyCommand: {
      scheduleEcho(byte, start, 0);
      if (commandIndex_ == 0) {
        countHigh_ = byte;
      } else if (commandIndex_ == 1) {
        count_ = static_cast<std::uint16_t>(countHigh_ << 8 | byte);
        note(arrival, format("count 0x%04X (%u)", unsigned{count_}, unsigned{count_}));
        if (count_ > capacity())
          note(arrival, format("count exceeds the %u-byte EEPROM; the envoy programs %u",
                               capacity(), capacity()));
      } else {
        mode_ = byte;
        const unsigned pulse = byte & 0x7FU;
        cellTime_ = Micros{pulse} * 1000;
        if (byte == 2)
          note(arrival, "mode 2 (soft, 2 ms a cell)");
        else if (byte == 10)
          note(arrival, "mode 10 (hard, 10 ms a cell)");
        else if (byte == 0x82 || byte == 0x8A)
          note(arrival, format("mode 0x%02X asks for the 9600-baud pass: the protocol model does "
                               "not follow it and stays at 1200, where the host falls back "
                               "(--cpu runs our envoy, which does)",
                               unsigned{byte}));
        else
          note(arrival, format("mode %u: neither 2 (soft) nor 10 (hard); taken as %u ms a cell",
                               byte, pulse));
        if ((byte & 0x80) != 0)
          phase_ = Phase::envoyFallBack;
        else
          beginDataPass(arrival);
      }
      ++commandIndex_;
      return;
    }
    case Phase::envoyFallBack: {
      // What reaches a 1200-baud SCI until the host's 00: the host's sync
      // byte at 9600 never gets here (dropped above as garbage).
      if (byte != 0x00) {
        if (ignored_++ < warningLimit)
          note(arrival, format("0x%02X while waiting for the fall-back 00: discarded", byte));
        return;
      }
      note(arrival, "fall-back 00 at 1200: echoed, the data pass runs at 1200");
      scheduleEcho(0x00, start, 0);
      beginDataPass(arrival);
      return;
    }
    case Phase::envoyData: {
      // Turnaround is only defined when the host had the previous echo
      // before it sent this byte.
      const unsigned previousEcho = echoNumber_;
      const bool hadEcho = previousEcho != 0 && lastReleasedEcho_ == previousEcho;
      const Micros turn = hadEcho ? arrival - lastReleasedAt_ : -1;
      if (hadEcho) sink_.turnaround(dataIndex_, turn);
      const auto address = static_cast<std::uint16_t>(eeprom_.window().base + dataIndex_);
      const auto cell = eeprom_.eraseAndProgram(address, byte, dataPass_);
      if (hadEcho)
        note(arrival, format("data %u %04X <- 0x%02X reads 0x%02X, turnaround %lld us", dataIndex_,
                             unsigned{address}, byte, cell, static_cast<long long>(turn)));
      else
        note(arrival, format("data %u %04X <- 0x%02X reads 0x%02X", dataIndex_, unsigned{address},
                             byte, cell));
      if (cell != byte && mismatches_++ < warningLimit)
        note(arrival,
             format("cell %04X did not take 0x%02X: reads 0x%02X", unsigned{address}, byte, cell));
      scheduleEcho(cell, start, config_.wire ? cellTime_ : 0);
      ++dataIndex_;
      if (dataIndex_ == dataTotal_) endDataPass(arrival, true);
      return;
    }
    case Phase::running:
      if (ignored_++ < warningLimit) note(arrival, format("running: 0x%02X not echoed", byte));
      return;
  }
}

void TargetModel::scheduleEcho(std::uint8_t value, Micros start, Micros work) {
  const unsigned n = ++echoNumber_;
  Micros at = start + work + byteTime();
  if (silent_ || muted_) {
    busyUntil_ = at;
    return;
  }
  const auto& faults = config_.faults;
  if (n == 1 && ffEcho_) {
    push({Output::Kind::send, at, *ffEcho_, 0});
    at += byteTime();
    ffEcho_.reset();
  }
  for (const auto& f : faults.strays) {
    if (f.echo == n && f.limit.activeIn(session_)) {
      note(start, format("fault: stray byte 0x%02X before %s", f.value, echoLabel(n).c_str()));
      push({Output::Kind::send, at, f.value, 0});
      at += byteTime();
    }
  }
  for (const auto& f : faults.lateEchoes) {
    if (f.echo == n && f.limit.activeIn(session_)) {
      note(start, format("fault: %s late by %lld ms", echoLabel(n).c_str(),
                         static_cast<long long>(f.delay / 1000)));
      at += f.delay;
    }
  }
  push({Output::Kind::send, at, value, n});
  lastScheduledEcho_ = n;
  for (const auto& f : faults.doubleEchoes) {
    if (f.echo == n && f.limit.activeIn(session_)) {
      note(start, format("fault: %s sent twice", echoLabel(n).c_str()));
      at += byteTime();
      push({Output::Kind::send, at, value, n});
    }
  }
  busyUntil_ = at;
  lastActivity_ = std::max(lastActivity_, at);
  for (const auto& f : faults.silentAfter) {
    if (f.echo == n && f.limit.activeIn(session_)) {
      note(start, format("fault: silent after %s", echoLabel(n).c_str()));
      silent_ = true;
    }
  }
}

void TargetModel::push(Output out) {
  // Outputs are nearly always scheduled in time order; keep the queue
  // sorted anyway, stable for equal times.
  auto pos = std::upper_bound(pending_.begin(), pending_.end(), out.at,
                              [](Micros at, const Output& o) { return at < o.at; });
  pending_.insert(pos, out);
  lastActivity_ = std::max(lastActivity_, out.at);
}

void TargetModel::beginDataPass(Micros now) {
  dataTotal_ = std::min<unsigned>(count_, capacity());
  dataIndex_ = 0;
  ++dataPass_;
  note(now, format("data pass %u: %u bytes from %04X", dataPass_, dataTotal_,
                   unsigned{eeprom_.window().base}));
  phase_ = Phase::envoyData;
  if (dataTotal_ == 0) endDataPass(now, true);
}

void TargetModel::endDataPass(Micros now, bool complete) {
  if (complete) {
    note(now, format("data %u bytes", dataIndex_));
    phase_ = Phase::running;
    note(now, "running");
  } else {
    note(now,
         format("data pass %u cut short after %u of %u bytes", dataPass_, dataIndex_, dataTotal_));
  }
  sink_.dataPassEnded(eeprom_);
}

void TargetModel::shutdown(Micros now) {
  if (phase_ == Phase::envoyData) {
    endDataPass(now, false);
    phase_ = Phase::awaitingReset;
  }
}

std::optional<Micros> TargetModel::idleResetAt() const {
  if (config_.idleReset <= 0 || !hostAttached_) return std::nullopt;
  switch (phase_) {
    case Phase::bootFirstByte:
    case Phase::bootLoad:
    case Phase::envoyCommand:
    case Phase::envoyFallBack:
    case Phase::envoyData:
      return lastActivity_ + config_.idleReset;
    default:
      return std::nullopt;
  }
}

std::optional<Micros> TargetModel::nextDeadline() const {
  std::optional<Micros> next = idleResetAt();
  if (!pending_.empty() && (!next || pending_.front().at < *next)) next = pending_.front().at;
  return next;
}

std::optional<Micros> TargetModel::nextOutputAt() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.front().at;
}

std::vector<Output> TargetModel::takeDue(Micros now) {
  std::vector<Output> due;
  if (auto idle = idleResetAt(); idle && *idle <= now && pending_.empty()) {
    reset(now, format("idle %.1f s in %s", static_cast<double>(config_.idleReset) / 1e6,
                      std::string(phaseName(phase_)).c_str()));
  }
  while (!pending_.empty() && pending_.front().at <= now) {
    Output out = pending_.front();
    pending_.pop_front();
    if (out.echo != 0) {
      lastReleasedEcho_ = out.echo;
      lastReleasedAt_ = now;
    }
    if (out.kind == Output::Kind::hangup) pending_.clear();
    due.push_back(out);
    if (out.kind == Output::Kind::hangup) break;
  }
  return due;
}

}  // namespace hc11::sim
