// Instruction-level M68HC11 CPU core. Each step() runs one instruction or
// one interrupt entry and returns the E cycles it took, which the chip uses
// to advance its timer, SCI and EEPROM programming.
#pragma once

#include <cstdint>
#include <optional>

#include "cpu/opcodes.h"

namespace hc11::cpu {

class Bus {
 public:
  virtual ~Bus() = default;
  virtual std::uint8_t read(std::uint16_t address) = 0;
  virtual void write(std::uint16_t address, std::uint8_t value) = 0;
  // Vector fetches go through here, so that a chip in a special mode can
  // serve them from another table (bootstrap mode reads BFC0-BFFF).
  virtual std::uint16_t readVector(std::uint16_t address) {
    return static_cast<std::uint16_t>(read(address) << 8 |
                                      read(static_cast<std::uint16_t>(address + 1)));
  }
};

class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // Vector address (e.g. 0xFFD6 for the SCI) of the highest-priority pending
  // interrupt the CPU may take now: XIRQ (0xFFF4) only when xMask is clear,
  // every other maskable one only when iMask is clear. Nothing when none.
  virtual std::optional<std::uint16_t> pendingVector(bool iMask, bool xMask) = 0;
};

// Condition code register bits.
namespace ccr {
inline constexpr std::uint8_t s = 0x80;  // STOP disable
inline constexpr std::uint8_t x = 0x40;  // XIRQ mask
inline constexpr std::uint8_t h = 0x20;  // half carry
inline constexpr std::uint8_t i = 0x10;  // interrupt mask
inline constexpr std::uint8_t n = 0x08;
inline constexpr std::uint8_t z = 0x04;
inline constexpr std::uint8_t v = 0x02;
inline constexpr std::uint8_t c = 0x01;
}  // namespace ccr

namespace vector {
inline constexpr std::uint16_t xirq = 0xFFF4;
inline constexpr std::uint16_t swi = 0xFFF6;
inline constexpr std::uint16_t illegalOpcode = 0xFFF8;
inline constexpr std::uint16_t reset = 0xFFFE;
}  // namespace vector

struct Registers {
  std::uint8_t a = 0, b = 0, ccr = 0xD0;
  std::uint16_t x = 0, y = 0, sp = 0, pc = 0;
  std::uint16_t d() const { return static_cast<std::uint16_t>(a << 8 | b); }
  void setD(std::uint16_t value) {
    a = static_cast<std::uint8_t>(value >> 8);
    b = static_cast<std::uint8_t>(value);
  }
};

enum class RunState { running, waiting /* WAI */, stopped /* STOP */ };

class Cpu {
 public:
  // E cycles of a hardware interrupt entry: the same stacking sequence and
  // vector fetch as SWI.
  static constexpr int interruptEntryCycles = 14;
  // E cycles of the vector fetch that ends a WAI.
  static constexpr int waitWakeCycles = 2;

  explicit Cpu(Bus& bus, InterruptSource* interrupts = nullptr);

  void reset();  // S, X, I set; PC from readVector(0xFFFE)
  // One instruction or one interrupt entry; returns E cycles. While WAI or
  // STOP idles with nothing to wake it, returns 1 per call.
  int step();

  Registers& registers() { return regs_; }
  const Registers& registers() const { return regs_; }
  RunState runState() const { return state_; }

  void setSpecialMode(bool special) { special_ = special; }  // TEST is legal only in special modes
  bool specialMode() const { return special_; }
  void setInterruptSource(InterruptSource* interrupts) { interrupts_ = interrupts; }

  // Set when an illegal opcode trap has been taken since reset.
  bool illegalOpcodeTrapped() const { return illegalTrapCount_ != 0; }
  unsigned illegalOpcodeTrapCount() const { return illegalTrapCount_; }
  // Address of the first byte (prefix included) of the last illegal opcode.
  std::uint16_t lastIllegalOpcodeAddress() const { return lastIllegalAddress_; }
  // Interrupt entries (hardware interrupts, SWI, the illegal opcode trap)
  // since construction, and the vector address of the last one.
  std::uint64_t interruptEntries() const { return interruptEntries_; }
  std::uint16_t lastVector() const { return lastVector_; }
  // True once TEST ran in a special mode; only reset leaves it.
  bool inTestInstruction() const { return inTest_; }

  // E cycles returned by step() since construction.
  std::uint64_t totalCycles() const { return totalCycles_; }

 private:
  int run();
  int execute();
  int trapIllegal(std::uint16_t opcodeAddress, Page page);
  void enterInterrupt(std::uint16_t vectorAddress);
  std::optional<std::uint16_t> pending(bool honourMaskDelay);

  std::uint8_t fetch8();
  std::uint16_t fetch16();
  std::uint8_t read8(std::uint16_t address);
  std::uint16_t read16(std::uint16_t address);
  void write8(std::uint16_t address, std::uint8_t value);
  void write16(std::uint16_t address, std::uint16_t value);
  void push8(std::uint8_t value);
  void push16(std::uint16_t value);
  std::uint8_t pull8();
  std::uint16_t pull16();
  void pushFrame();

  void setFlag(std::uint8_t mask, bool on);
  bool flag(std::uint8_t mask) const { return (regs_.ccr & mask) != 0; }
  void setNZ8(std::uint8_t value);
  void setNZ16(std::uint16_t value);
  // The X bit can be cleared by software but never set again (only reset
  // and XIRQ entry set it).
  void loadCcr(std::uint8_t value);

  std::uint8_t add8(std::uint8_t left, std::uint8_t right, bool carry);
  std::uint8_t sub8(std::uint8_t left, std::uint8_t right, bool borrow);
  std::uint16_t add16(std::uint16_t left, std::uint16_t right);
  std::uint16_t sub16(std::uint16_t left, std::uint16_t right);
  std::uint8_t unary(Op op, std::uint8_t value);
  bool branchTaken(std::uint8_t condition) const;
  void daa();
  void idiv();
  void fdiv();

  Bus& bus_;
  InterruptSource* interrupts_;
  Registers regs_;
  RunState state_ = RunState::running;
  bool special_ = false;
  bool inTest_ = false;
  // Mask bits (I, X) that CLI or TAP just cleared: they still hold off
  // interrupts at the next instruction boundary.
  std::uint8_t delayedMask_ = 0;
  unsigned illegalTrapCount_ = 0;
  std::uint16_t lastIllegalAddress_ = 0;
  std::uint64_t totalCycles_ = 0;
  std::uint64_t interruptEntries_ = 0;
  std::uint16_t lastVector_ = 0;
};

}  // namespace hc11::cpu
