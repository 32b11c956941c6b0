// The EEPROM array with its programming register PPROG and, on the 811E2, the
// block protect register BPROT.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chip/clock.h"
#include "chip/variant.h"

namespace hc11::chip {

// One programming or erase pulse: EEPGM on and off again with an address
// latched, whatever it did to the cells.
struct EepromPulse {
  enum class Kind : std::uint8_t { program, byteErase, rowErase, bulkErase };
  Kind kind;
  std::uint16_t address;  // the latched address
  Cycles length;          // EEPGM on to off, in E cycles
  Cycles endedAt;

  bool erases() const { return kind != Kind::program; }
  // Whether the pulse reaches the cell at `cell` (a row erase 16, a bulk erase all).
  bool covers(std::uint16_t cell) const;
};

// Programming follows the M68HC11 Reference Manual's sequence: set EELAT,
// write the cell (that latches address and data), set EEPGM, wait, clear
// PPROG. What happens to the cell is decided when EEPGM goes off, from how
// long it was on:
//   under 1.5 ms (3000 E cycles)   the cell keeps its old bits;
//   1.5 ms to 2 ms                 only some of the bits that should change do
//                                  (the lowest ones first, more the longer);
//   2 ms (4000 E cycles) or more   the operation completes.
// The manual asks for 10 ms at 2 MHz; the model's margin is deliberately
// smaller so that a 2 ms "soft" pulse is enough, and a pulse that gets cut
// short by a fault still shows up.
class Eeprom {
 public:
  static constexpr Cycles noEffectBelow = 3000;
  static constexpr Cycles completeFrom = 4000;
  static constexpr std::size_t rowSize = 16;
  static constexpr std::size_t protectBlockSize =
      512;  // 811E2: BPRT0 guards $x800-$x9FF, and so on

  Eeprom(Variant variant, std::uint8_t config);

  void reset();  // PPROG clears (a pulse in progress is lost), BPROT protects everything

  bool contains(std::uint16_t address) const;
  std::uint16_t start() const { return start_; }
  std::size_t size() const { return cells_.size(); }

  // While EELAT is set the array is cut off from the bus: reads return the
  // complement of the cell, so a program that reads back too early can never
  // mistake what it sees for the data it wrote.
  std::uint8_t read(std::uint16_t address) const;
  // Latches address and data while EELAT is set and EEPGM clear; ignored otherwise.
  void write(std::uint16_t address, std::uint8_t value);

  std::uint8_t pprog() const { return pprog_; }
  void writePprog(std::uint8_t value, Cycles now);

  std::uint8_t bprot() const { return bprot_; }
  // Bits can always be set; `clearingAllowed` says whether they may be cleared.
  void writeBprot(std::uint8_t value, bool clearingAllowed);

  std::span<const std::uint8_t> cells() const { return cells_; }
  // Setting up a part: what the array holds before the test starts.
  void poke(std::uint16_t address, std::uint8_t value);
  // Bits set in keepMask never change in that cell again: a worn-out cell.
  void setStuckMask(std::uint16_t address, std::uint8_t keepMask);

  // Pulses are recorded from the call on (for tests and logs that check
  // what an envoy does to the array), until taken.
  void recordPulses(bool on) { recording_ = on; }
  std::vector<EepromPulse> takePulses();

 private:
  std::size_t offsetOf(std::uint16_t address) const {
    return static_cast<std::size_t>(address - start_);
  }
  bool isProtected(std::size_t offset) const;
  void finishPulse(Cycles now);
  void change(std::size_t offset, std::uint8_t target, int strength);

  Variant variant_;
  std::uint16_t start_;
  bool enabled_;
  std::vector<std::uint8_t> cells_;
  std::vector<std::uint8_t> stuck_;
  std::uint8_t pprog_ = 0;
  std::uint8_t bprot_ = 0;
  std::optional<std::uint16_t> latchedAddress_;
  std::uint8_t latchedData_ = 0;
  Cycles pulseStart_ = 0;
  bool recording_ = false;
  std::vector<EepromPulse> pulses_;
};

}  // namespace hc11::chip
