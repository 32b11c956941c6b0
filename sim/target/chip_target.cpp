#include "target/chip_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace hc11::sim {

namespace {

// The chip is run in steps no longer than this (0.5 ms), so that what it
// does (a byte sent, the boot ROM handing over) is seen, and logged, close
// to when it happened.
constexpr chip::Cycles sliceCycles = 1000;
constexpr auto answerLimitCycles =
    static_cast<chip::Cycles>(ChipTarget::answerLimit * chip::eClockHz);
// A receiver is still in step with a sender whose rate is off by a few per
// cent; beyond that it sees garbage.
constexpr double baudTolerance = 0.04;
// Per-session cap on repeated warnings, so a misbehaving host or program
// cannot bury the log.
constexpr unsigned warningLimit = 8;
// Host byte numbers, counted from 0 at the FF: the boot bytes follow it,
// then count high, count low and mode, then the data.
constexpr unsigned firstDataByte = 260;

std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

ChipTarget::ChipTarget(ChipTargetConfig config, TargetSink& sink, Micros now)
    : config_(std::move(config)), sink_(sink), chip_(config_.variant), start_(now), now_(now) {
  // The worn cells are worn from the start. The array leaves the factory
  // erased, so their stuck bits read 1, as a worn cell's do.
  applyStuckCells(1);
  chip_.recordEepromPulses(true);
  note(format("chip: %s in special bootstrap mode, E clock 2 MHz; it runs the envoy the host sends",
              std::string(chip::traits(config_.variant).part).c_str()));
}

double ChipTarget::chipTimeAt(Micros now) const {
  return static_cast<double>(now - start_) / 1e6 + ahead_;
}

std::string ChipTarget::chipTime() const { return format("[chip %.6f s]", chip_.now()); }

void ChipTarget::PulseTally::add(const chip::EepromPulse& pulse) {
  Kind& kind = pulse.erases() ? erase : program;
  ++kind.count;
  kind.shortest = std::min(kind.shortest, pulse.length);
  kind.longest = std::max(kind.longest, pulse.length);
  if (!pulse.erases()) programmed.insert(pulse.address);
}

std::string ChipTarget::PulseTally::describe() const {
  const auto part = [](const Kind& k, const char* what) {
    if (k.count == 0) return format("0 %s", what);
    return format("%u %s (%.2f-%.2f ms)", k.count, what, static_cast<double>(k.shortest) / 2000.0,
                  static_cast<double>(k.longest) / 2000.0);
  };
  return "EEPROM pulses since the reset: " + part(program, "program") + " on " +
         std::to_string(programmed.size()) + " cells, " + part(erase, "erase");
}

void ChipTarget::note(const std::string& line) { sink_.log(now_, line); }

void ChipTarget::advance(Micros now) {
  now_ = std::max(now_, now);
  runTo(chip::ceilCycles(chip::cyclesIn(chipTimeAt(now_))));
}

// Counted in whole E cycles: a time in seconds can fall a hair after the
// last cycle the chip reaches for it, and a loop on seconds would not end.
void ChipTarget::runTo(chip::Cycles target) {
  while (chip_.chip().now() < target) {
    const chip::Cycles next = std::min(target, chip_.chip().now() + sliceCycles);
    // runUntil rounds its time up to a whole cycle, so it gets to `next`.
    chip_.runUntil(chip::toSeconds(next));
    look();
  }
}

void ChipTarget::look() {
  for (const auto& sent : chip_.takeSent()) onSent(sent);
  for (const auto& pulse : chip_.takeEepromPulses()) {
    pulses_.add(pulse);
    if (inDataPass_) passPulses_.add(pulse);
  }
  (void)chip_.takeBreaks();  // only their start matters here, below

  const bool breaking = chip_.sendingBreak();
  if (breaking && !breakOn_) {
    if (breaks_++ < warningLimit)
      note(attached_ ? "break on TxD: the host gets one 00 for it"
                     : "break on TxD (no host on the line)");
    deliver(0x00, 0, "for the break");
  }
  breakOn_ = breaking;

  if (chip_.inBootRom()) {
    if (stage_ != Stage::bootRom) {
      note("the chip is back in its boot ROM " + chipTime());
      if (inDataPass_) endDataPass(false);
      stage_ = Stage::bootRom;
    }
    bootSeen_ = true;
  } else if (chip_.installedProgramRunning()) {
    if (stage_ != Stage::program) programStarted();
  } else if (stage_ == Stage::bootRom && bootSeen_) {
    envoyStarted();
  }

  programText_.flushIfQuiet(chip_.now());
}

void ChipTarget::onSent(const chip::SentByte& sent) {
  ++produced_;
  unsigned echo = 0;
  const char* what = "program byte";
  switch (sent.origin) {
    case chip::Origin::bootRom:
      if (bootEchoCount_ < bootEchoes_.size()) bootEchoes_[bootEchoCount_] = sent.value;
      echo = ++bootEchoCount_;
      what = "boot ROM echo";
      if (bootEchoCount_ == bootEchoes_.size()) {
        note(format("boot %u bytes", bootEchoCount_));
        if (config_.envoy) {
          if (auto at = firstDifference(config_.envoy->image, bootEchoes_))
            note(format("envoy differs from %s at byte %zu (expected 0x%02X, got 0x%02X)",
                        config_.envoy->name.c_str(), *at, config_.envoy->image[*at],
                        bootEchoes_[*at]));
          else
            note("envoy matches " + config_.envoy->name);
        }
      }
      break;
    case chip::Origin::ramProgram:
      ++answers_;
      what = "envoy answer";
      echo = envoyAnswer(sent);
      break;
    case chip::Origin::installedProgram:
      programText_.add(sent.value, sent.atSeconds);
      break;
  }
  if (attached_ && !cut_ && std::abs(sent.baud - hostBaud_) > baudTolerance * hostBaud_) {
    if (garbled_++ < warningLimit)
      note(format(
          "%s 0x%02X went out at %.1f baud, the host listens at %u: garbage to it, not delivered",
          what, sent.value, sent.baud, hostBaud_));
    return;
  }
  deliver(sent.value, echo, what);
}

void ChipTarget::deliver(std::uint8_t value, unsigned echo, const char* what) {
  if (cut_) return;
  if (!attached_) {
    // Only a lost answer is news; the program's output is in the log anyway.
    if (echo != 0 && undelivered_++ < warningLimit)
      note(format("no host on the line: 0x%02X (%s) not delivered", value, what));
    return;
  }
  pending_.push_back({Output::Kind::send, now_, value, echo});
}

void ChipTarget::envoyStarted() {
  stage_ = Stage::envoy;
  note("the boot ROM jumped to 0000: the envoy runs " + chipTime());
}

void ChipTarget::programStarted() {
  stage_ = Stage::program;
  programText_.flush();
  note(pulses_.describe());
  pulses_ = {};
  note(format("program started: the CPU runs code in the EEPROM at %04X-%04X ",
              unsigned{windowBase()}, unsigned{windowBase()} + capacity() - 1u) +
       chipTime());
  sink_.eepromSettled(chip_.eepromWindow());
}

// Numbers the answer as the host byte it answers (echo n answers host byte
// n, the FF being 0) and logs what it means.
unsigned ChipTarget::envoyAnswer(const chip::SentByte& sent) {
  const std::uint8_t value = sent.value;
  if (answers_ == 1) {
    countHigh_ = value;
    return firstDataByte - 3;
  }
  if (answers_ == 2) {
    count_ = static_cast<std::uint16_t>(countHigh_ << 8 | value);
    note(format("count 0x%04X (%u)", unsigned{count_}, unsigned{count_}));
    if (count_ > capacity())
      note(format("count exceeds the %u-byte EEPROM; the envoy should ask for %u", capacity(),
                  capacity()));
    return firstDataByte - 2;
  }
  if (answers_ == 3) {
    const unsigned pulse = value & 0x7FU;
    const char* fast = (value & 0x80) != 0 ? ", the 9600-baud pass asked for" : "";
    if (pulse == 2)
      note(format("mode %u (soft, 2 ms a cell%s)", unsigned{value}, fast));
    else if (pulse == 10)
      note(format("mode %u (hard, 10 ms a cell%s)", unsigned{value}, fast));
    else
      note(format("mode %u: neither 2 (soft) nor 10 (hard)%s", unsigned{value}, fast));
    dataBase_ = firstDataByte;
    fastPass_ = false;
    if ((value & 0x80) != 0)
      syncPending_ = true;
    else
      beginDataPass();
    return firstDataByte - 1;
  }
  const bool at9600 = std::abs(sent.baud - 9600) <= baudTolerance * 9600;
  const bool at1200 = std::abs(sent.baud - 1200) <= baudTolerance * 1200;
  // The answer to the change of rate, or to the PC's 00 after a fall-back
  // (which can also come once the fast pass has begun, before any data).
  const bool fallBackEcho = value == 0x00 && at1200;
  if (syncPending_ || (inDataPass_ && fastPass_ && dataDone_ == 0 && fallBackEcho)) {
    const unsigned echo = received_ - 1;  // the host byte it answers: the last one in
    note(format("sync answer 0x%02X at %.0f baud", unsigned{value}, sent.baud));
    if (value == 0x5A && at9600) {
      note("9600 baud: the envoy echoed the 5A at 9600 " + chipTime());
      fastPass_ = true;
    } else if (fallBackEcho) {
      note("fall-back to 1200 baud: the envoy echoed the 00 " + chipTime());
      fastPass_ = false;
    } else {
      if (mismatches_++ < warningLimit)
        note(
            format("envoy sent 0x%02X at %.0f baud after the change to 9600: neither 5A at "
                   "9600 nor 00 at 1200",
                   unsigned{value}, sent.baud));
      return echo;
    }
    dataBase_ = received_;
    if (syncPending_) {
      syncPending_ = false;
      beginDataPass();
    }
    return echo;
  }
  if (!inDataPass_) {
    if (mismatches_++ < warningLimit) note(format("envoy sent 0x%02X outside a data pass", value));
    return 0;
  }
  const unsigned index = dataDone_;
  const auto address = static_cast<std::uint16_t>(windowBase() + index);
  const std::size_t hostIndex = dataBase_ + index;
  if (hostIndex < hostBytes_.size()) {
    const std::uint8_t sentByte = hostBytes_[hostIndex];
    note(format("data %u %04X <- 0x%02X reads 0x%02X", index, unsigned{address}, sentByte, value));
    if (sentByte != value && mismatches_++ < warningLimit)
      note(format("cell %04X did not take 0x%02X: reads 0x%02X", unsigned{address}, sentByte,
                  value));
  } else {
    note(format("data %u %04X reads 0x%02X", index, unsigned{address}, value));
  }
  if (++dataDone_ == dataTotal_) endDataPass(true);
  return static_cast<unsigned>(hostIndex);
}

void ChipTarget::beginDataPass() {
  dataTotal_ = std::min<unsigned>(count_, capacity());
  dataDone_ = 0;
  ++dataPass_;
  applyStuckCells(dataPass_);
  for (const auto& cell : config_.stuck)
    if (cell.limit.activeIn(dataPass_))
      note(format("fault: cell %04X keeps only bits %02X in this pass", unsigned{cell.address},
                  unsigned{cell.mask}));
  note(format("data pass %u: %u bytes from %04X at %u baud ", dataPass_, dataTotal_,
              unsigned{windowBase()}, fastPass_ ? 9600U : 1200U) +
       chipTime());
  inDataPass_ = true;
  passPulses_ = {};
  if (dataTotal_ == 0) endDataPass(true);
}

void ChipTarget::endDataPass(bool complete) {
  inDataPass_ = false;
  const auto& programs = passPulses_.program;
  note(format("data pass %u pulses: %u program (%.3f to %.3f ms), %u erase", dataPass_,
              programs.count, programs.count == 0 ? 0.0 : chip::toSeconds(programs.shortest) * 1e3,
              chip::toSeconds(programs.longest) * 1e3, passPulses_.erase.count));
  if (complete)
    note(format("data pass %u complete: %u bytes at %u baud ", dataPass_, dataDone_,
                fastPass_ ? 9600U : 1200U) +
         chipTime());
  else
    note(format("data pass %u cut short after %u of %u bytes", dataPass_, dataDone_, dataTotal_));
  sink_.eepromSettled(chip_.eepromWindow());
}

void ChipTarget::applyStuckCells(unsigned pass) {
  // Faults limited to the first N passes wear off one by one; a cell named
  // twice keeps only the bits both leave it.
  std::map<std::uint16_t, std::uint8_t> working;
  for (const auto& cell : config_.stuck) {
    auto& bits = working.try_emplace(cell.address, std::uint8_t{0xFF}).first->second;
    if (cell.limit.activeIn(pass)) bits &= cell.mask;
  }
  for (const auto& [address, bits] : working)
    chip_.setStuckMask(address, static_cast<std::uint8_t>(~bits));
}

void ChipTarget::reset(Micros now, std::string_view cause) {
  advance(now);
  if (inDataPass_) endDataPass(false);
  programText_.flush();
  chip_.reset();
  (void)chip_.takeEepromPulses();
  pulses_ = {};
  ++session_;
  hostBytes_.clear();
  received_ = 0;
  bootEchoCount_ = 0;
  answers_ = 0;
  count_ = 0;
  syncPending_ = fastPass_ = false;
  dataBase_ = firstDataByte;
  dataTotal_ = dataDone_ = 0;
  lastReleasedEcho_ = 0;
  undelivered_ = garbled_ = mismatches_ = breaks_ = 0;
  stage_ = Stage::bootRom;
  bootSeen_ = false;
  breakOn_ = false;
  programText_.restart();
  lastActivity_ = now_;
  note(format("reset %u (%.*s) ", session_, static_cast<int>(cause.size()), cause.data()) +
       chipTime());
}

void ChipTarget::receive(std::span<const std::uint8_t> bytes, Micros now) {
  advance(now);
  if (cut_) return;  // sent into the old terminal, after the cable was pulled
  lastActivity_ = now_;
  for (const auto byte : bytes) {
    const unsigned index = received_++;
    // Where an installation begins, on the chip's own clock.
    if (index == 0) note(format("host byte 0 begins: 0x%02X ", unsigned{byte}) + chipTime());
    // Turnaround is only defined when the host had the previous byte's
    // echo (echo n answers host byte n) before it sent this one.
    if (inDataPass_ && index >= dataBase_ && lastReleasedEcho_ + 1 == index)
      sink_.turnaround(static_cast<unsigned>(index - dataBase_), now_ - lastReleasedAt_);
    // The boot ROM listens at 7812.5 baud for the FF on purpose; after that
    // a host at another rate than the SCI's sends it garbage.
    const double sciBaud = chip_.chip().sci().baudRate();
    if (stage_ != Stage::bootRom && std::abs(sciBaud - hostBaud_) > baudTolerance * sciBaud &&
        garbled_++ < warningLimit)
      note(format("host byte 0x%02X sent at %u baud, the SCI listens at %.0f: garbage to it",
                  unsigned{byte}, hostBaud_, sciBaud));
    // Kept only as far as a data pass can use them, to pair each answer
    // with the byte it answers.
    if (hostBytes_.size() < firstDataByte + 8 + capacity()) hostBytes_.push_back(byte);
    chip_.hostSends(byte, chip_.now());
    const unsigned received = received_;
    const bool hangup = std::any_of(
        config_.hangups.begin(), config_.hangups.end(),
        [&](const HangupFault& f) { return f.bytes == received && f.limit.activeIn(session_); });
    if (hangup) {
      // The byte is on the wire and the chip takes it; whatever it
      // answers goes nowhere.
      note(format("fault: hang-up after %u bytes received (%s)", received,
                  std::string(stateName()).c_str()));
      pending_.push_back({Output::Kind::hangup, now_, 0, 0});
      cut_ = true;
      attached_ = false;
      return;
    }
  }
  if (!config_.wire) runForAnswer();
}

void ChipTarget::runForAnswer() {
  const chip::Cycles lineFree = chip::ceilCycles(chip_.chip().rxLine().busyUntil());
  const chip::Cycles limit = std::max(chip_.chip().now(), lineFree) + answerLimitCycles;
  const auto before = produced_;
  while (chip_.chip().now() < limit) {
    runTo(std::min(limit, chip_.chip().now() + sliceCycles));
    if (produced_ != before && chip_.chip().now() >= lineFree) break;
  }
  ahead_ = std::max(ahead_, chip_.now() - static_cast<double>(now_ - start_) / 1e6);
}

void ChipTarget::setHostAttached(bool attached, Micros now) {
  advance(now);
  attached_ = attached;
  if (attached) {
    cut_ = false;
    // Idle time counts from when someone could have seen the chip.
    lastActivity_ = std::max(lastActivity_, now_);
  }
}

void ChipTarget::setHostBaud(unsigned baud) {
  if (baud == 0 || baud == hostBaud_) return;
  hostBaud_ = baud;
  chip_.setHostBaud(baud);
}

void ChipTarget::shutdown(Micros now) {
  advance(now);
  if (inDataPass_) endDataPass(false);
  programText_.flush();
}

std::optional<Micros> ChipTarget::idleResetAt() const {
  if (config_.idleReset <= 0 || !attached_ || cut_ || session_ == 0 || stage_ == Stage::program)
    return std::nullopt;
  return lastActivity_ + config_.idleReset;
}

std::optional<Micros> ChipTarget::nextDeadline() const {
  if (!pending_.empty()) return now_;
  Micros next = now_ + tick;
  if (auto idle = idleResetAt()) next = std::min(next, std::max(*idle, now_));
  return next;
}

std::vector<Output> ChipTarget::takeDue(Micros now) {
  advance(now);
  if (auto idle = idleResetAt(); idle && *idle <= now_ && pending_.empty())
    reset(now_, format("idle %.1f s in %s", static_cast<double>(config_.idleReset) / 1e6,
                       std::string(stateName()).c_str()));
  std::vector<Output> due;
  while (!pending_.empty()) {
    const Output out = pending_.front();
    pending_.pop_front();
    if (out.echo != 0) {
      lastReleasedEcho_ = out.echo;
      lastReleasedAt_ = now_;
    }
    lastActivity_ = now_;
    due.push_back(out);
    if (out.kind == Output::Kind::hangup) {
      pending_.clear();
      break;
    }
  }
  return due;
}

std::string_view ChipTarget::stateName() const {
  switch (stage_) {
    case Stage::bootRom:
      return "boot ROM";
    case Stage::envoy:
      return inDataPass_ ? "envoy, data" : "envoy";
    case Stage::program:
      return "installed program running";
  }
  return "?";
}

std::vector<std::uint8_t> ChipTarget::eepromImage() const {
  const auto cells = chip_.eepromWindow();
  return {cells.begin(), cells.end()};
}

}  // namespace hc11::sim
