// The bootstrap-mode loader of the 811E2 and A1, run as C++ against the chip
// instead of as ROM code.
#pragma once

#include <cstdint>
#include <optional>

#include "chip/chip.h"

namespace hc11::chip {

// What the loader leaves behind when it jumps out of the ROM.
struct BootHandoff {
  std::uint16_t pc;
  std::uint16_t sp;
  std::uint16_t x;
  std::optional<std::uint16_t> y;  // untouched on the jump to EEPROM
  std::uint8_t a;
  std::uint8_t ccr;
};

// Follows the loader listing of the M68HC11 Reference Manual for parts with
// 256 bytes of RAM: stack at 00FF, X = 1000, port D wire-OR, BAUD = $A2
// (7812.5 baud), SCCR2 = $0C; then a break on TxD until RxD goes low (the
// host's first start bit). The first byte decides the rate: $FF at 7812.5
// baud arrives as $FF and the rate stays; $FF sent at 1200 baud arrives
// damaged ($C0 here, $E0 or $C0 on silicon) and the ROM sets BAUD |= $33,
// 1200 baud; $00 jumps to the start of EEPROM (F800 on the 811E2, B600 on
// the A1). Then exactly 256 bytes go to RAM 0000-00FF, each echoed as it
// comes, with no time-out, and the ROM jumps to 0000 with SP = 00FF,
// X = 1000, Y = 0100, A = the last byte and CCR = $D4 (the final CPY left Z).
// It polls SCSR and SCDR through the chip like the real code, so the clearing
// sequence and overruns behave as they would.
class BootRom {
 public:
  explicit BootRom(Chip& chip) : chip_(chip) {}

  void start();  // the CPU has just reached the loader's entry point
  void stop() { state_ = State::idle; }
  bool active() const { return state_ != State::idle; }

  // Runs the loader until it jumps out (returned) or time reaches `until`.
  std::optional<BootHandoff> run(Cycles until);

 private:
  enum class State { idle, init, awaitStartBit, awaitFirstByte, loading };

  // Waits for RDRF as the BRCLR loop would; false when `until` came first.
  bool awaitByte(Cycles until);
  std::uint8_t takeByte();

  Chip& chip_;
  State state_ = State::idle;
  std::uint16_t y_ = 0;
};

}  // namespace hc11::chip
