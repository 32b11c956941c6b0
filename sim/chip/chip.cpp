#include "chip/chip.h"

#include <algorithm>
#include <utility>

#include "chip/registers.h"

namespace hc11::chip {

namespace {
bool isTimerRegister(std::uint8_t offset) { return offset >= reg::cforc && offset <= reg::pactl; }
bool isSciRegister(std::uint8_t offset) { return offset >= reg::baud && offset <= reg::scdr; }
}  // namespace

Chip::Chip(Variant variant, ChipOptions options)
    : variant_(variant),
      mode_(options.mode),
      config_(options.config.value_or(traits(variant).defaultConfig)),
      eeprom_(variant, config_) {
  reset();
}

void Chip::reset() {
  resetAt_ = now_;
  plain_.fill(0);
  plain_[reg::spcr] = 0x04;
  sci_.reset(now_);
  timer_.reset(now_);
  eeprom_.reset();
  cop_.reset(now_, (config_ & config::nocop) == 0);
  option_ = 0x10;  // DLY
  const bool bootstrap = mode_ == Mode::bootstrap;
  // RBOOT and SMOD follow the mode pins; PSEL points at IRQ.
  hprio_ = static_cast<std::uint8_t>((bootstrap ? bits::rboot | bits::smod : 0) | 0x05);
  init_ = 0x01;
  test1_ = bootstrap ? bits::disr : 0;
  initWritten_ = optionWritten_ = tmsk2Written_ = false;
  pactlEBits_ = 0;
  quietUntil_ = 0;
}

void Chip::sync() {
  if (now_ < quietUntil_ && rxLine_.version() == lineVersion_) return;
  sci_.sync(now_);
  timer_.sync(now_);
  rxLine_.forget(std::min(sci_.receiverPosition(), static_cast<double>(now_)) - 1.0);
  if (const auto timeout = cop_.timeoutAt(option_ & bits::cr); timeout && *timeout <= now_) {
    if ((test1_ & bits::disr) != 0) {
      cop_.restart(*timeout);
    } else {
      reset();
      internalReset_ = ResetCause::copFailure;
    }
  }
  quietUntil_ = std::min({sci_.nextEvent(), timer_.nextEvent(),
                          cop_.timeoutAt(option_ & bits::cr).value_or(~Cycles{0})});
  lineVersion_ = rxLine_.version();
}

std::uint8_t Chip::read(std::uint16_t address) {
  if ((address & 0xFFC0) == registerBase())
    return readRegister(static_cast<std::uint8_t>(address & 0x3F));
  if ((address & 0xFF00) == ramBase()) return ram_[address & 0xFF];
  if (bootRomMapped() && address >= bootRomStart && address <= bootRomEnd)
    return bootRomByte(address);
  if (eeprom_.contains(address)) return eeprom_.read(address);
  return 0xFF;
}

void Chip::write(std::uint16_t address, std::uint8_t value) {
  if ((address & 0xFFC0) == registerBase()) {
    writeRegister(static_cast<std::uint8_t>(address & 0x3F), value);
  } else if ((address & 0xFF00) == ramBase()) {
    ram_[address & 0xFF] = value;
  } else if (bootRomMapped() && address >= bootRomStart && address <= bootRomEnd) {
    // ROM
  } else if (eeprom_.contains(address)) {
    eeprom_.write(address, value);
  }
}

std::uint16_t Chip::readVector(std::uint16_t address) {
  // Special modes fetch vectors from BFC0-BFFF; with the boot ROM mapped that
  // is its table of RAM pseudo-vectors.
  const auto at = specialMode() ? static_cast<std::uint16_t>(address - 0x4000) : address;
  return static_cast<std::uint16_t>(read(at) << 8 | read(static_cast<std::uint16_t>(at + 1)));
}

std::uint8_t Chip::bootRomByte(std::uint16_t address) const {
  // The loader itself runs as C++ (BootRom); only its vector table is data.
  // Each interrupt vector at BFD6 + 2k points at the three-byte jump slot
  // 00C4 + 3k in RAM; reset points at the loader.
  if (address < 0xBFD6) return 0x00;
  const unsigned k = (address - 0xBFD6U) / 2U;
  const unsigned target = address >= 0xBFFE ? bootRomStart : 0x00C4U + 3U * k;
  return static_cast<std::uint8_t>((address & 1U) == 0 ? target >> 8 : target);
}

std::optional<std::uint16_t> Chip::pendingVector(bool iMask, bool /*xMask: no XIRQ pin here*/) {
  sync();
  if (iMask) return std::nullopt;
  if (const auto vector = timer_.pendingVector()) return vector;
  if (sci_.interruptRequested()) return 0xFFD6;
  return std::nullopt;
}

std::optional<ResetCause> Chip::takeInternalReset() {
  return std::exchange(internalReset_, std::nullopt);
}

void Chip::notePortWrite(std::uint8_t offset, std::uint8_t value) {
  std::uint8_t driven = 0;
  char port = '?';
  switch (offset) {
    case reg::porta: {
      // PA0-PA2 are inputs; PA7 follows DDRA7; PA3 is an output on the A
      // series and follows DDRA3 on the E series; PA4-PA6 are outputs.
      const std::uint8_t pactl =
          static_cast<std::uint8_t>(timer_.read(reg::pactl, now_) | pactlEBits_);
      const bool eSeries = traits(variant_).hasBlockProtect;
      driven = static_cast<std::uint8_t>(0x70 | (pactl & 0x80) | (eSeries ? (pactl & 0x08) : 0x08));
      port = 'A';
      break;
    }
    case reg::portb:
      driven = 0xFF;  // an output port in single-chip and bootstrap modes
      port = 'B';
      break;
    case reg::portc:
      driven = plain_[reg::ddrc];
      port = 'C';
      break;
    case reg::portd: {
      // PD0 and PD1 belong to the SCI's receiver and transmitter while RE and TE are set.
      const std::uint8_t sccr2 = sci_.read(reg::sccr2);
      driven = static_cast<std::uint8_t>(plain_[reg::ddrd] & 0x3F);
      if ((sccr2 & bits::re) != 0) driven = static_cast<std::uint8_t>(driven & ~0x01);
      if ((sccr2 & bits::te) != 0) driven = static_cast<std::uint8_t>(driven & ~0x02);
      port = 'D';
      break;
    }
    default:
      return;
  }
  portWrites_.push_back({now_, port, static_cast<std::uint8_t>(value & driven), driven});
}

std::uint8_t Chip::readRegister(std::uint8_t offset) {
  sync();
  if (offset == reg::pactl)
    return static_cast<std::uint8_t>(timer_.read(offset, now_) | pactlEBits_);
  if (isTimerRegister(offset)) return timer_.read(offset, now_);
  if (isSciRegister(offset)) return sci_.read(offset);
  switch (offset) {
    case reg::portd: {
      // PD0 is RxD, PD1 TxD while the SCI has them.
      std::uint8_t value = static_cast<std::uint8_t>(plain_[reg::portd] & 0x3C);
      if (rxLine_.levelAt(static_cast<double>(now_))) value |= 0x01;
      if (sci_.txdLevel()) value |= 0x02;
      return value;
    }
    case reg::bprot:
      return eeprom_.bprot();
    case reg::option:
      return option_;
    case reg::coprst:
      return 0;
    case reg::pprog:
      return eeprom_.pprog();
    case reg::hprio:
      return hprio_;
    case reg::init:
      return init_;
    case reg::test1:
      return test1_;
    case reg::config:
      return config_;
    default:
      return plain_[offset];
  }
}

void Chip::writeRegister(std::uint8_t offset, std::uint8_t value) {
  sync();
  quietUntil_ = 0;  // whatever this write changes, the next sync looks again
  if (offset == reg::pactl && traits(variant_).hasBlockProtect)
    pactlEBits_ = static_cast<std::uint8_t>(value & 0x0C);
  if (isTimerRegister(offset)) {
    const bool prescaler = inProtectionWindow() && (specialMode() || !tmsk2Written_);
    if (offset == reg::tmsk2) tmsk2Written_ = true;
    timer_.write(offset, value, now_, prescaler);
    return;
  }
  if (isSciRegister(offset)) {
    sci_.write(offset, value, now_);
    return;
  }
  switch (offset) {
    case reg::bprot:
      eeprom_.writeBprot(value, inProtectionWindow());
      return;
    case reg::option: {
      const bool open = inProtectionWindow() && (specialMode() || !optionWritten_);
      optionWritten_ = true;
      const std::uint8_t keep = open ? 0 : bits::optionProtected;
      option_ = static_cast<std::uint8_t>((option_ & keep) | (value & ~keep & 0xFB));
      return;
    }
    case reg::coprst:
      cop_.writeCoprst(value, now_);
      return;
    case reg::pprog:
      eeprom_.writePprog(value, now_);
      return;
    case reg::hprio:
      if (specialMode()) {
        // RBOOT, MDA, IRV and PSEL are writable in special modes; SMOD can only be cleared.
        hprio_ = static_cast<std::uint8_t>((value & ~bits::smod) | (value & hprio_ & bits::smod));
      } else {
        hprio_ = static_cast<std::uint8_t>((hprio_ & 0xF0) | (value & 0x0F));
      }
      return;
    case reg::init:
      if (inProtectionWindow() && (specialMode() || !initWritten_)) init_ = value;
      initWritten_ = true;
      return;
    case reg::test1:
      if (specialMode()) test1_ = value;
      return;
    case reg::config:
      return;  // EEPROM-based; not programmable in this model
    case reg::porta:
    case reg::portb:
    case reg::portc:
    case reg::portd:
      plain_[offset] = value;
      if (watchPorts_) notePortWrite(offset, value);
      return;
    default:
      plain_[offset] = value;
      return;
  }
}

}  // namespace hc11::chip
