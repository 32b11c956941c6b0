#include "chip/emulated_target.h"

#include <algorithm>
#include <utility>

namespace hc11::chip {

EmulatedTarget::EmulatedTarget(Variant variant, TargetOptions options)
    : chip_(variant, ChipOptions{options.mode, options.config}),
      cpu_(chip_, &chip_),
      bootRom_(chip_),
      watch_(options.watch) {
  chip_.rxLine().setBaud(options.hostBaud);
  chip_.watchPorts(watch_);
  reset();
}

void EmulatedTarget::reset() {
  chip_.reset();
  bootRom_.stop();
  cpuReset(RunEvent::Kind::reset);
}

void EmulatedTarget::cpuReset(RunEvent::Kind kind) {
  cpu_.setSpecialMode(chip_.specialMode());
  cpu_.reset();
  const std::uint16_t vector = kind == RunEvent::Kind::copReset ? 0xFFFA : cpu::vector::reset;
  if (kind == RunEvent::Kind::copReset) cpu_.registers().pc = chip_.readVector(vector);
  installedSince_.reset();
  chip_.sci().setOrigin(Origin::ramProgram);
  erasedReported_ = unmappedReported_ = false;
  // Special modes fetch the vector from the BFC0-BFFF copy of the table.
  const auto fetchedFrom =
      static_cast<std::uint16_t>(chip_.specialMode() ? vector - 0x4000 : vector);
  addEvent({kind, now(), fetchedFrom, cpu_.registers().pc});
}

void EmulatedTarget::hostSendsBreak(double atSeconds, double lengthSeconds) {
  chip_.rxLine().sendBreak(std::max(cyclesIn(atSeconds), static_cast<double>(chip_.now())),
                           cyclesIn(lengthSeconds));
}

std::vector<RunEvent> EmulatedTarget::takeEvents() {
  if (watch_)
    for (const auto& w : chip_.takePortWrites())
      events_.push_back(
          {RunEvent::Kind::portWrite, toSeconds(w.at), 0, 0, w.port, w.pins, w.driven});
  // Port writes come from the chip in a list of their own; the log wants one order.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const RunEvent& a, const RunEvent& b) { return a.atSeconds < b.atSeconds; });
  return std::exchange(events_, {});
}

void EmulatedTarget::addEvent(RunEvent event) {
  if (watch_) events_.push_back(event);
}

void EmulatedTarget::hostSends(std::uint8_t byte, double atSeconds) {
  chip_.rxLine().send(byte, std::max(cyclesIn(atSeconds), static_cast<double>(chip_.now())));
}

std::vector<SentByte> EmulatedTarget::takeSent() {
  chip_.sync();
  return chip_.sci().takeSent();
}

std::vector<LineBreak> EmulatedTarget::takeBreaks() {
  chip_.sync();
  return chip_.sci().takeBreaks();
}

bool EmulatedTarget::sendingBreak() {
  chip_.sync();
  return chip_.sci().sendingBreak();
}

void EmulatedTarget::runUntil(double seconds) {
  const Cycles target = ceilCycles(cyclesIn(seconds));
  while (chip_.now() < target) {
    if (bootRom_.active()) {
      if (const auto handoff = bootRom_.run(target)) enter(*handoff);
      continue;
    }
    if (const auto cause = chip_.takeInternalReset()) {
      // The chip has reset itself; the CPU follows through that cause's vector.
      if (*cause == ResetCause::copFailure) cpuReset(RunEvent::Kind::copReset);
    }
    const std::uint16_t pc = cpu_.registers().pc;
    if (chip_.bootRomMapped() && pc >= Chip::bootRomStart && pc <= Chip::bootRomEnd) {
      bootRom_.start();
      installedSince_.reset();
      chip_.sci().setOrigin(Origin::bootRom);
      continue;
    }
    notePc(pc);
    if (!watch_) {
      const int cycles = cpu_.step();
      chip_.advance(static_cast<Cycles>(std::max(cycles, 1)));
      continue;
    }
    if (idleUntilWake(target)) continue;
    watchStep(pc);
    const auto entries = cpu_.interruptEntries();
    const auto illegal = cpu_.illegalOpcodeTrapCount();
    const auto state = cpu_.runState();
    const int cycles = cpu_.step();
    chip_.advance(static_cast<Cycles>(std::max(cycles, 1)));
    noteStepResult(entries, illegal, state, pc);
  }
}

// WAI and STOP with nothing to wake them: instead of one cycle a step, time
// goes straight to the next moment a flag can set (the wake-up comes at the
// same cycle as it would step by step).
bool EmulatedTarget::idleUntilWake(Cycles target) {
  if (cpu_.runState() == cpu::RunState::running) return false;
  const std::uint8_t ccr = cpu_.registers().ccr;
  if (chip_.pendingVector((ccr & cpu::ccr::i) != 0, (ccr & cpu::ccr::x) != 0)) return false;
  const Cycles wake = std::min(chip_.nextEvent(), target);
  if (wake <= chip_.now() + 1) return false;
  chip_.advanceTo(wake);
  return true;
}

void EmulatedTarget::watchStep(std::uint16_t pc) {
  if (cpu_.runState() != cpu::RunState::running) return;
  const bool mapped = (pc & 0xFF00) == chip_.ramBase() || (pc & 0xFFC0) == chip_.registerBase() ||
                      chip_.eeprom().contains(pc) ||
                      (chip_.bootRomMapped() && pc >= Chip::bootRomStart && pc <= Chip::bootRomEnd);
  if (!mapped) {
    if (!unmappedReported_) addEvent({RunEvent::Kind::unimplementedMemory, now(), pc});
    unmappedReported_ = true;
    return;
  }
  // FF is STX extended: erased cells run as STX $FFFF, again and again. The
  // opcode and whatever of its operand lies in the EEPROM read FF.
  if (!erasedReported_ && chip_.eeprom().contains(pc)) {
    const Eeprom& eeprom = chip_.eeprom();
    bool erased = true;
    for (std::uint16_t i = 0; i < 3; ++i) {
      const auto at = static_cast<std::uint16_t>(pc + i);
      if (i > 0 && (at < pc || !eeprom.contains(at))) break;
      erased = erased && eeprom.cells()[at - eeprom.start()] == 0xFF;
    }
    if (erased) {
      addEvent({RunEvent::Kind::erasedEeprom, now(), pc});
      erasedReported_ = true;
    }
  }
}

void EmulatedTarget::noteStepResult(std::uint64_t entriesBefore, unsigned illegalBefore,
                                    cpu::RunState stateBefore, std::uint16_t pc) {
  if (cpu_.illegalOpcodeTrapCount() != illegalBefore)
    addEvent({RunEvent::Kind::illegalOpcode, now(), cpu_.lastIllegalOpcodeAddress()});
  if (cpu_.interruptEntries() != entriesBefore) {
    // Named, as the reset is, by the address the vector was fetched from.
    const std::uint16_t vector = cpu_.lastVector();
    const auto fetchedFrom =
        static_cast<std::uint16_t>(chip_.specialMode() ? vector - 0x4000 : vector);
    addEvent({RunEvent::Kind::vector, now(), fetchedFrom, cpu_.registers().pc});
  }
  if (stateBefore == cpu::RunState::running && cpu_.runState() == cpu::RunState::waiting)
    addEvent({RunEvent::Kind::wait, now(), pc});
  if (stateBefore == cpu::RunState::running && cpu_.runState() == cpu::RunState::stopped)
    addEvent({RunEvent::Kind::stop, now(), pc});
}

void EmulatedTarget::enter(const BootHandoff& handoff) {
  cpu::Registers& r = cpu_.registers();
  r.pc = handoff.pc;
  r.sp = handoff.sp;
  r.x = handoff.x;
  if (handoff.y) r.y = *handoff.y;
  r.a = handoff.a;
  r.ccr = handoff.ccr;
  chip_.sci().setOrigin(Origin::ramProgram);
  notePc(handoff.pc);
}

bool EmulatedTarget::inWindow(std::uint16_t pc) const {
  const Eeprom& eeprom = chip_.eeprom();
  return eeprom.contains(pc);
}

void EmulatedTarget::notePc(std::uint16_t pc) {
  if (installedSince_ || !inWindow(pc)) return;
  installedSince_ = now();
  chip_.sci().setOrigin(Origin::installedProgram);
}

}  // namespace hc11::chip
