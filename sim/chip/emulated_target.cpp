#include "chip/emulated_target.h"

#include <algorithm>

namespace hc11::chip {

EmulatedTarget::EmulatedTarget(Variant variant, TargetOptions options)
    : chip_(variant, ChipOptions{options.mode, options.config}), cpu_(chip_, &chip_), bootRom_(chip_) {
  chip_.rxLine().setBaud(options.hostBaud);
  reset();
}

void EmulatedTarget::reset() {
  chip_.reset();
  cpu_.setSpecialMode(chip_.specialMode());
  cpu_.reset();
  bootRom_.stop();
  installedSince_.reset();
  chip_.sci().setOrigin(Origin::ramProgram);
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
      cpu_.setSpecialMode(chip_.specialMode());
      cpu_.reset();
      if (*cause == ResetCause::copFailure) cpu_.registers().pc = chip_.readVector(0xFFFA);
      installedSince_.reset();
      chip_.sci().setOrigin(Origin::ramProgram);
    }
    const std::uint16_t pc = cpu_.registers().pc;
    if (chip_.bootRomMapped() && pc >= Chip::bootRomStart && pc <= Chip::bootRomEnd) {
      bootRom_.start();
      installedSince_.reset();
      chip_.sci().setOrigin(Origin::bootRom);
      continue;
    }
    notePc(pc);
    const int cycles = cpu_.step();
    chip_.advance(static_cast<Cycles>(std::max(cycles, 1)));
  }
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
