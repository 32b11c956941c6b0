// One 811E2 or A1: memory map, register block and the peripherals the
// installers depend on, as the CPU core sees them through its Bus.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chip/clock.h"
#include "chip/cop.h"
#include "chip/eeprom.h"
#include "chip/registers.h"
#include "chip/sci.h"
#include "chip/serial_line.h"
#include "chip/timer.h"
#include "chip/variant.h"
#include "cpu/cpu.h"

namespace hc11::chip {

enum class ResetCause { copFailure };

// A write to PORTA, PORTB, PORTC or PORTD as the pins show it: `pins` holds
// the levels of the pins the port drives (`driven`, by the data direction
// registers and the fixed outputs); the others are inputs or belong to the
// SCI.
struct PortWrite {
  Cycles at;
  char port;  // 'A'..'D'
  std::uint8_t pins;
  std::uint8_t driven;
};

struct ChipOptions {
  Mode mode = Mode::bootstrap;
  std::optional<std::uint8_t> config;  // CONFIG as the part holds it; the factory value if unset
};

// Time only moves through advance(); every register access first brings the
// peripherals up to now(). Memory map, highest priority first: the register
// block (1000 after reset), RAM (0000), the boot ROM (BF40-BFFF while RBOOT
// is set), the EEPROM; anything else reads $FF and ignores writes.
//
// Time-protected bits (INIT, OPTION's IRQE/DLY/CR1/CR0, TMSK2's PR1/PR0, and
// clearing BPROT bits) follow the M68HC11 Reference Manual: in normal modes
// only in the first 64 E cycles after reset (INIT, OPTION and TMSK2 once), in
// special modes at any time. CONFIG is read-only here. Special modes come out
// of reset with DISR set, so the COP cannot reset the chip until software
// clears it (Reference Manual 5.2.2).
class Chip final : public cpu::Bus, public cpu::InterruptSource {
 public:
  static constexpr std::uint16_t bootRomStart = 0xBF40;
  static constexpr std::uint16_t bootRomEnd = 0xBFFF;
  static constexpr std::uint16_t registerBlockSize = 64;

  explicit Chip(Variant variant, ChipOptions options = {});

  // The RESET pin: registers and peripherals to their reset state at now().
  // RAM and EEPROM keep their contents.
  void reset();

  Variant variant() const { return variant_; }
  std::uint8_t config() const { return config_; }
  bool specialMode() const { return (hprio_ & bits::smod) != 0; }
  bool bootRomMapped() const { return (hprio_ & bits::rboot) != 0; }
  std::uint16_t registerBase() const { return static_cast<std::uint16_t>((init_ & 0x0F) << 12); }
  std::uint16_t ramBase() const { return static_cast<std::uint16_t>((init_ >> 4) << 12); }

  Cycles now() const { return now_; }
  void advance(Cycles cycles) { now_ += cycles; }
  void advanceTo(Cycles when) {
    if (when > now_) now_ = when;
  }
  // Brings the SCI, timer and watchdog up to now().
  void sync();
  // After a sync: the first cycle at which a flag can set or the watchdog
  // run out, as long as no register is written and no frame is queued.
  Cycles nextEvent() {
    sync();
    return quietUntil_;
  }

  // Port writes are collected only while watched (nobody takes them otherwise).
  void watchPorts(bool on) { watchPorts_ = on; }
  std::vector<PortWrite> takePortWrites() { return std::exchange(portWrites_, {}); }

  std::uint8_t read(std::uint16_t address) override;
  void write(std::uint16_t address, std::uint8_t value) override;
  std::uint16_t readVector(std::uint16_t address) override;
  std::optional<std::uint16_t> pendingVector(bool iMask, bool xMask) override;

  // A reset the chip caused itself (the COP) since the last call. The chip has
  // already reset its registers; the CPU must reset and take that cause's vector.
  std::optional<ResetCause> takeInternalReset();

  SerialLine& rxLine() { return rxLine_; }
  Sci& sci() { return sci_; }
  const Sci& sci() const { return sci_; }
  Timer& timer() { return timer_; }
  Eeprom& eeprom() { return eeprom_; }
  const Eeprom& eeprom() const { return eeprom_; }
  std::span<std::uint8_t> ram() { return ram_; }

 private:
  std::uint8_t readRegister(std::uint8_t offset);
  void writeRegister(std::uint8_t offset, std::uint8_t value);
  bool inProtectionWindow() const { return specialMode() || now_ - resetAt_ < 64; }
  std::uint8_t bootRomByte(std::uint16_t address) const;
  void notePortWrite(std::uint8_t offset, std::uint8_t value);

  Variant variant_;
  Mode mode_;
  std::uint8_t config_;
  Cycles now_ = 0;
  Cycles resetAt_ = 0;

  std::array<std::uint8_t, 256> ram_{};
  std::array<std::uint8_t, registerBlockSize> plain_{};  // registers with no behaviour here
  SerialLine rxLine_;
  Sci sci_{rxLine_};
  Timer timer_;
  Eeprom eeprom_;
  Cop cop_;

  std::uint8_t option_ = 0;
  std::uint8_t hprio_ = 0;
  std::uint8_t init_ = 0;
  std::uint8_t test1_ = 0;
  bool initWritten_ = false;
  bool optionWritten_ = false;
  bool tmsk2Written_ = false;
  // PACTL's DDRA3 and I4/O5 (E series only; the A series has no such bits).
  std::uint8_t pactlEBits_ = 0;
  bool watchPorts_ = false;
  std::vector<PortWrite> portWrites_;
  std::optional<ResetCause> internalReset_;
  // Until this cycle nothing can change in the peripherals unless a register
  // is written or the host queues a frame: sync() has nothing to do.
  Cycles quietUntil_ = 0;
  std::uint64_t lineVersion_ = 0;
};

}  // namespace hc11::chip
