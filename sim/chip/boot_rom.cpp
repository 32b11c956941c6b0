#include "chip/boot_rom.h"

#include <algorithm>

#include "chip/registers.h"

namespace hc11::chip {

namespace {
constexpr std::uint16_t regs = 0x1000;
constexpr std::uint16_t at(std::uint8_t offset) {
  return static_cast<std::uint16_t>(regs + offset);
}
constexpr Cycles pollCycles = 7;             // one BRCLR/BRSET
constexpr std::uint8_t ccrAfterZero = 0xD4;  // S, X, I from reset, Z from the last compare or load
}  // namespace

void BootRom::start() {
  state_ = State::init;
  y_ = 0;
}

std::optional<BootHandoff> BootRom::run(Cycles until) {
  while (chip_.now() < until) {
    switch (state_) {
      case State::idle:
        return std::nullopt;
      case State::init:
        chip_.advance(13);  // LDS, LDX, BSET
        chip_.write(at(reg::spcr),
                    static_cast<std::uint8_t>(chip_.read(at(reg::spcr)) | bits::dwom));
        chip_.advance(6);
        chip_.write(at(reg::baud), 0xA2);
        chip_.advance(6);
        chip_.write(at(reg::sccr2), bits::te | bits::re);
        chip_.advance(7);
        chip_.write(at(reg::sccr2),
                    static_cast<std::uint8_t>(chip_.read(at(reg::sccr2)) | bits::sbk));
        state_ = State::awaitStartBit;
        break;
      case State::awaitStartBit: {
        if ((chip_.read(at(reg::portd)) & 0x01) == 0) {
          chip_.advance(pollCycles);
          chip_.write(at(reg::sccr2),
                      static_cast<std::uint8_t>(chip_.read(at(reg::sccr2)) & ~bits::sbk));
          state_ = State::awaitFirstByte;
          break;
        }
        const auto edge = chip_.rxLine().nextFallingEdge(static_cast<double>(chip_.now()));
        const Cycles next = edge ? std::max(ceilCycles(*edge), chip_.now() + 1) : until;
        chip_.advanceTo(std::min(next, until));
        break;
      }
      case State::awaitFirstByte: {
        if (!awaitByte(until)) return std::nullopt;
        const std::uint8_t first = takeByte();
        if (first == 0x00) {
          state_ = State::idle;
          chip_.advance(3);
          return BootHandoff{traits(chip_.variant()).bootEepromEntry,
                             0x00FF,
                             regs,
                             std::nullopt,
                             first,
                             ccrAfterZero};
        }
        if (first != 0xFF) {
          chip_.advance(7);
          chip_.write(at(reg::baud), static_cast<std::uint8_t>(chip_.read(at(reg::baud)) | 0x33));
        }
        chip_.advance(4);
        y_ = 0;
        state_ = State::loading;
        break;
      }
      case State::loading: {
        if (!awaitByte(until)) return std::nullopt;
        const std::uint8_t value = takeByte();
        chip_.advance(5);
        chip_.write(y_, value);
        chip_.advance(4);
        chip_.write(at(reg::scdr), value);
        chip_.advance(9);  // INY, CPY, BNE
        ++y_;
        if (y_ == 0x0100) {
          state_ = State::idle;
          chip_.advance(3);
          return BootHandoff{0x0000, 0x00FF, regs, y_, value, ccrAfterZero};
        }
        break;
      }
    }
  }
  return std::nullopt;
}

bool BootRom::awaitByte(Cycles until) {
  while (chip_.now() < until) {
    if ((chip_.read(at(reg::scsr)) & bits::rdrf) != 0) return true;
    const auto sample = chip_.sci().nextReceiveSample();
    const Cycles next = sample ? std::max(*sample, chip_.now() + pollCycles) : until;
    chip_.advanceTo(std::min(next, until));
  }
  return false;
}

std::uint8_t BootRom::takeByte() {
  chip_.advance(4);
  return chip_.read(at(reg::scdr));
}

}  // namespace hc11::chip
