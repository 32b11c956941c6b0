/*
 * Runs HC11 machine code one step at a time against a bus and an optional interrupt source. step()
 * calls run(), which first deals with the TEST, STOP and WAI states, then takes a pending
 * interrupt, and otherwise lets execute() decode one opcode, work out its operand address and
 * carry it out. The arithmetic helpers return the result and set the condition codes as they go,
 * so a compare is a subtraction whose result is dropped. step() adds the cycles taken to a running
 * total. reset() loads PC from the reset vector and ends the TEST, STOP and WAI states.
 */
#include "cpu/cpu.h"

namespace hc11::cpu {

namespace {
constexpr std::uint8_t lo(std::uint16_t value) { return static_cast<std::uint8_t>(value); }
constexpr std::uint8_t hi(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
constexpr std::uint16_t word(unsigned high, unsigned low) {
  return static_cast<std::uint16_t>(high << 8 | low);
}
constexpr std::uint16_t offset(std::uint16_t base, int delta) {
  return static_cast<std::uint16_t>(base + delta);
}
}  // namespace

// interrupts may be null: pending() then reports nothing, and a WAI or an enabled STOP lasts until
// reset().
Cpu::Cpu(Bus& bus, InterruptSource* interrupts) : bus_(bus), interrupts_(interrupts) {}

void Cpu::reset() {
  // A reset masks both the maskable interrupts and XIRQ, and disables STOP, until the program
  // clears the bits. A, B, X, Y, SP and the running cycle total keep their values.
  regs_.ccr = static_cast<std::uint8_t>(regs_.ccr | ccr::s | ccr::x | ccr::i);
  regs_.pc = bus_.readVector(vector::reset);
  state_ = RunState::running;
  inTest_ = false;
  delayedMask_ = 0;
  illegalTrapCount_ = 0;
  lastIllegalAddress_ = 0;
}

int Cpu::step() {
  const int cycles = run();
  totalCycles_ += static_cast<std::uint64_t>(cycles);
  return cycles;
}

std::optional<std::uint16_t> Cpu::pending(bool honourMaskDelay) {
  if (interrupts_ == nullptr) return std::nullopt;
  // After CLI or TAP the cleared mask bits stay in force for one more instruction, so the pair
  // CLI, WAI enters the wait before an interrupt can be taken. A stopped or waiting CPU passes
  // false, since that instruction has run.
  const std::uint8_t masks =
      honourMaskDelay ? static_cast<std::uint8_t>(regs_.ccr | delayedMask_) : regs_.ccr;
  return interrupts_->pendingVector((masks & ccr::i) != 0, (masks & ccr::x) != 0);
}

int Cpu::run() {
  if (inTest_) return 1;  // TEST keeps the CPU until reset
  switch (state_) {
    case RunState::stopped: {
      // Clocks are stopped: only an interrupt the masks allow, or XIRQ with X
      // set (the STOP-continue of the M68HC11 Reference Manual), restarts them.
      if (const auto vectorAddress = pending(false)) {
        state_ = RunState::running;
        pushFrame();
        enterInterrupt(*vectorAddress);
        return interruptEntryCycles;
      }
      if (flag(ccr::x) && interrupts_ != nullptr) {
        const auto xirq = interrupts_->pendingVector(true, false);
        if (xirq && *xirq == vector::xirq) {
          // Resume with the opcode after STOP, XIRQ not serviced.
          state_ = RunState::running;
        }
      }
      return 1;
    }
    case RunState::waiting:
      // WAI stacked the registers already: waking costs only the vector fetch.
      if (const auto vectorAddress = pending(false)) {
        state_ = RunState::running;
        enterInterrupt(*vectorAddress);
        return waitWakeCycles;
      }
      return 1;
    case RunState::running:
      break;
  }
  const auto vectorAddress = pending(true);
  // Cleared after the check and before execute(), which may set it anew: the delay thus covers
  // exactly one instruction.
  delayedMask_ = 0;
  if (vectorAddress) {
    pushFrame();
    enterInterrupt(*vectorAddress);
    return interruptEntryCycles;
  }
  return execute();
}

void Cpu::enterInterrupt(std::uint16_t vectorAddress) {
  regs_.ccr |= ccr::i;
  if (vectorAddress == vector::xirq) regs_.ccr |= ccr::x;
  regs_.pc = bus_.readVector(vectorAddress);
  ++interruptEntries_;
  lastVector_ = vectorAddress;
}

int Cpu::trapIllegal(std::uint16_t opcodeAddress, Page page) {
  // The stacked return address points at the first byte of the offending
  // opcode, prefix included, so the handler can inspect it.
  regs_.pc = opcodeAddress;
  // As PC is not moved past the opcode, a handler that leaves the stacked address alone and
  // returns with RTI runs into the same trap again.
  pushFrame();
  enterInterrupt(vector::illegalOpcode);
  ++illegalTrapCount_;
  lastIllegalAddress_ = opcodeAddress;
  return illegalOpcodeCycles(page);
}

std::uint8_t Cpu::fetch8() { return bus_.read(regs_.pc++); }

std::uint16_t Cpu::fetch16() {
  // The high byte is read in a statement of its own, because C++ leaves the order in which
  // function arguments are evaluated open and the bus must see the high byte first.
  const std::uint8_t high = fetch8();
  return word(high, fetch8());
}

std::uint8_t Cpu::read8(std::uint16_t address) { return bus_.read(address); }

std::uint16_t Cpu::read16(std::uint16_t address) {
  // High byte first matters beyond the layout: a register pair like TCNT holds its low byte when
  // the high one is read.
  const std::uint8_t high = bus_.read(address);
  return word(high, bus_.read(offset(address, 1)));
}

void Cpu::write8(std::uint16_t address, std::uint8_t value) { bus_.write(address, value); }

void Cpu::write16(std::uint16_t address, std::uint16_t value) {
  bus_.write(address, hi(value));
  bus_.write(offset(address, 1), lo(value));
}

// SP points at the next free byte: a push writes and then steps down, a pull steps up and then
// reads.
void Cpu::push8(std::uint8_t value) { bus_.write(regs_.sp--, value); }

void Cpu::push16(std::uint16_t value) {
  push8(lo(value));
  push8(hi(value));
}

std::uint8_t Cpu::pull8() { return bus_.read(++regs_.sp); }

std::uint16_t Cpu::pull16() {
  const std::uint8_t high = pull8();
  return word(high, pull8());
}

// Nine bytes, with CCR last and so at the lowest address. RTI pulls them in exactly the reverse
// order; the two must change together.
void Cpu::pushFrame() {
  push16(regs_.pc);
  push16(regs_.y);
  push16(regs_.x);
  push8(regs_.a);
  push8(regs_.b);
  push8(regs_.ccr);
}

void Cpu::setFlag(std::uint8_t mask, bool on) {
  regs_.ccr = static_cast<std::uint8_t>(on ? regs_.ccr | mask : regs_.ccr & ~mask);
}

void Cpu::setNZ8(std::uint8_t value) {
  setFlag(ccr::n, (value & 0x80) != 0);
  setFlag(ccr::z, value == 0);
}

void Cpu::setNZ16(std::uint16_t value) {
  setFlag(ccr::n, (value & 0x8000) != 0);
  setFlag(ccr::z, value == 0);
}

void Cpu::loadCcr(std::uint8_t value) {
  // Software can clear X but not set it again: TAP or RTI with X in the value has no effect on a
  // clear X. RTI after an XIRQ still works, as entry set X and the stacked CCR clears it.
  if (!flag(ccr::x)) value = static_cast<std::uint8_t>(value & ~ccr::x);
  regs_.ccr = value;
}

std::uint8_t Cpu::add8(std::uint8_t left, std::uint8_t right, bool carry) {
  const unsigned l = left, r = right;
  const unsigned sum = l + r + (carry ? 1u : 0u);
  // Each bit of the low byte is the carry out of that bit position, so bit 3 gives H and bit 7
  // gives C. For 78 + 08 = 80 it is 78: H set, C clear, and V set because two positive operands
  // gave a negative result.
  const unsigned carries = (l & r) | (r & ~sum) | (~sum & l);
  const auto result = static_cast<std::uint8_t>(sum);
  setFlag(ccr::h, (carries & 0x08) != 0);
  setFlag(ccr::c, (carries & 0x80) != 0);
  setFlag(ccr::v, (((l & r & ~sum) | (~l & ~r & sum)) & 0x80) != 0);
  setNZ8(result);
  return result;
}

std::uint8_t Cpu::sub8(std::uint8_t left, std::uint8_t right, bool borrow) {
  const unsigned l = left, r = right;
  const unsigned diff = l - r - (borrow ? 1u : 0u);
  // The borrow out of each bit, found the same way as the carries in add8(). 10 - 20 gives F0 with
  // C set; 80 - 01 gives 7F with V set, since -128 - 1 does not fit. H is left alone.
  const unsigned borrows = (~l & r) | (r & diff) | (diff & ~l);
  const auto result = static_cast<std::uint8_t>(diff);
  setFlag(ccr::c, (borrows & 0x80) != 0);
  setFlag(ccr::v, (((l & ~r & ~diff) | (~l & r & diff)) & 0x80) != 0);
  setNZ8(result);
  return result;
}

std::uint16_t Cpu::add16(std::uint16_t left, std::uint16_t right) {
  const std::uint32_t sum = std::uint32_t{left} + right;
  const auto result = static_cast<std::uint16_t>(sum);
  setFlag(ccr::c, sum > 0xFFFF);
  // Overflow means the operands share a sign and the result does not: 7FFF + 0001 = 8000 sets V
  // and N but not C.
  setFlag(ccr::v, ((~(left ^ right) & (left ^ result)) & 0x8000) != 0);
  setNZ16(result);
  return result;
}

std::uint16_t Cpu::sub16(std::uint16_t left, std::uint16_t right) {
  const auto result = static_cast<std::uint16_t>(left - right);
  setFlag(ccr::c, right > left);
  setFlag(ccr::v, (((left ^ right) & (left ^ result)) & 0x8000) != 0);
  setNZ16(result);
  return result;
}

std::uint8_t Cpu::unary(Op op, std::uint8_t value) {
  std::uint8_t result = value;
  switch (op) {
    case Op::neg:
      result = static_cast<std::uint8_t>(0 - value);
      setFlag(ccr::v, result == 0x80);
      setFlag(ccr::c, result != 0);
      break;
    case Op::com:
      result = static_cast<std::uint8_t>(~value);
      setFlag(ccr::v, false);
      setFlag(ccr::c, true);
      break;
    case Op::lsr:
    case Op::asr:
    case Op::ror: {
      const bool carryIn = flag(ccr::c);
      result = static_cast<std::uint8_t>(value >> 1);
      if (op == Op::asr) result = static_cast<std::uint8_t>(result | (value & 0x80));
      if (op == Op::ror && carryIn) result = static_cast<std::uint8_t>(result | 0x80);
      setFlag(ccr::c, (value & 0x01) != 0);
      break;
    }
    case Op::asl:
    case Op::rol: {
      const bool carryIn = flag(ccr::c);
      result = static_cast<std::uint8_t>(value << 1);
      if (op == Op::rol && carryIn) result = static_cast<std::uint8_t>(result | 0x01);
      setFlag(ccr::c, (value & 0x80) != 0);
      break;
    }
    // INC and DEC do not touch C, so a loop counter can step in the middle of a multi-byte add.
    case Op::dec:
      result = static_cast<std::uint8_t>(value - 1);
      setFlag(ccr::v, value == 0x80);
      break;
    case Op::inc:
      result = static_cast<std::uint8_t>(value + 1);
      setFlag(ccr::v, value == 0x7F);
      break;
    case Op::tst:
      setFlag(ccr::v, false);
      setFlag(ccr::c, false);
      break;
    case Op::clr:
      result = 0;
      setFlag(ccr::v, false);
      setFlag(ccr::c, false);
      break;
    default:
      break;
  }
  // N has to be settled here before the second switch can use it. LSR of 01 gives 00 with C set
  // and N clear, hence V set.
  setNZ8(result);
  switch (op) {
    // Shifts and rotates leave V = N xor C.
    case Op::lsr:
    case Op::asr:
    case Op::ror:
    case Op::asl:
    case Op::rol:
      setFlag(ccr::v, flag(ccr::n) != flag(ccr::c));
      break;
    default:
      break;
  }
  return result;
}

bool Cpu::branchTaken(std::uint8_t condition) const {
  const bool c = flag(ccr::c), z = flag(ccr::z), n = flag(ccr::n), v = flag(ccr::v);
  // The low four bits of the opcode pick the test, in pairs of opposites. After comparing 80 with
  // 01, N is 0 and V is 1: BHI takes it as unsigned (128 > 1) and BLT as signed (-128 < 1), so
  // both branch.
  switch (condition & 0x0F) {
    case 0x0:
      return true;  // BRA
    case 0x1:
      return false;  // BRN
    case 0x2:
      return !(c || z);  // BHI
    case 0x3:
      return c || z;  // BLS
    case 0x4:
      return !c;  // BCC
    case 0x5:
      return c;  // BCS
    case 0x6:
      return !z;  // BNE
    case 0x7:
      return z;  // BEQ
    case 0x8:
      return !v;  // BVC
    case 0x9:
      return v;  // BVS
    case 0xA:
      return !n;  // BPL
    case 0xB:
      return n;  // BMI
    case 0xC:
      return n == v;  // BGE
    case 0xD:
      return n != v;  // BLT
    case 0xE:
      return !z && n == v;  // BGT
    default:
      return z || n != v;  // BLE
  }
}

void Cpu::daa() {
  // Correction after adding two packed BCD bytes (M68HC11 Reference Manual,
  // DAA): +06 for the low digit, +60 for the high digit, chosen from C, H and
  // the two nibbles of A.
  const unsigned value = regs_.a;
  const unsigned low = value & 0x0F, high = value >> 4;
  unsigned correction = 0;
  if (flag(ccr::h) || low > 9) correction |= 0x06;
  // A high digit of 9 also needs correcting when the low digit will carry into it. 99 + 01 leaves
  // 9A: the correction is 66, A becomes 00 and C is set, which reads as 100.
  const bool carry = flag(ccr::c) || high > 9 || (high >= 9 && low > 9);
  if (carry) correction |= 0x60;
  const unsigned sum = value + correction;
  const auto result = static_cast<std::uint8_t>(sum);
  // V is undefined after DAA; it comes out of the correction add here.
  setFlag(ccr::v, ((~(value ^ correction) & (value ^ sum)) & 0x80) != 0);
  setFlag(ccr::c, carry);
  setNZ8(result);
  regs_.a = result;
}

void Cpu::idiv() {
  const std::uint16_t numerator = regs_.d(), denominator = regs_.x;
  setFlag(ccr::v, false);
  if (denominator == 0) {
    // Quotient FFFF; the remainder is indeterminate, D keeps the numerator.
    regs_.x = 0xFFFF;
    setFlag(ccr::c, true);
    setFlag(ccr::z, false);
    return;
  }
  regs_.x = static_cast<std::uint16_t>(numerator / denominator);
  regs_.setD(static_cast<std::uint16_t>(numerator % denominator));
  setFlag(ccr::c, false);
  setFlag(ccr::z, regs_.x == 0);
}

void Cpu::fdiv() {
  const std::uint16_t numerator = regs_.d(), denominator = regs_.x;
  setFlag(ccr::c, denominator == 0);
  if (denominator <= numerator) {
    // Overflow (or divide by zero): quotient FFFF, remainder indeterminate,
    // D keeps the numerator.
    regs_.x = 0xFFFF;
    setFlag(ccr::v, true);
    setFlag(ccr::z, false);
    return;
  }
  // The numerator is scaled by 65536 first, so the quotient is a binary fraction: 1 / 2 gives
  // 8000. The test above keeps the numerator below the denominator, so the quotient fits in X.
  const std::uint32_t scaled = std::uint32_t{numerator} << 16;
  regs_.x = static_cast<std::uint16_t>(scaled / denominator);
  regs_.setD(static_cast<std::uint16_t>(scaled % denominator));
  setFlag(ccr::v, false);
  setFlag(ccr::z, regs_.x == 0);
}

int Cpu::execute() {
  const std::uint16_t start = regs_.pc;
  std::uint8_t opcode = fetch8();
  Page page = Page::page1;
  if (opcode == 0x18) page = Page::page2;
  if (opcode == 0x1A) page = Page::page3;
  if (opcode == 0xCD) page = Page::page4;
  // A prefix selects a page and is followed by the real opcode; that second byte is looked up as
  // it is, even if it looks like another prefix.
  if (page != Page::page1) opcode = fetch8();
  const OpcodeInfo& info = opcodeInfo(page, opcode);
  if (!info.legal() || (info.op == Op::test && !special_)) return trapIllegal(start, page);

  Registers& r = regs_;
  std::uint16_t ea = 0;
  switch (info.mode) {
    case Mode::immediate8:
      // Immediate operands get an address too, so one read8(ea) or read16(ea) below serves
      // immediate and memory operands alike.
      ea = r.pc;
      r.pc = offset(r.pc, 1);
      break;
    case Mode::immediate16:
      ea = r.pc;
      r.pc = offset(r.pc, 2);
      break;
    case Mode::direct:
    case Mode::bitDirect:
    case Mode::bitBranchDirect:
      ea = fetch8();
      break;
    case Mode::extended:
      ea = fetch16();
      break;
    case Mode::indexedX:
    case Mode::bitIndexedX:
    case Mode::bitBranchIndexedX:
      ea = offset(r.x, fetch8());
      break;
    case Mode::indexedY:
    case Mode::bitIndexedY:
    case Mode::bitBranchIndexedY: {
      ea = offset(r.y, fetch8());
      break;
    }
    case Mode::relative: {
      const auto displacement = static_cast<std::int8_t>(fetch8());
      // PC already points past the displacement, so a two-byte branch with FE (-2) jumps to
      // itself.
      ea = offset(r.pc, displacement);
      break;
    }
    case Mode::inherent:
    case Mode::illegal:
      break;
  }

  std::uint8_t& acc = info.acc == Acc::b ? r.b : r.a;
  auto clearV = [this] { setFlag(ccr::v, false); };

  switch (info.op) {
    case Op::illegal:
      return trapIllegal(start, page);
    case Op::test:
      // The address bus just counts until reset; the CPU executes nothing else.
      inTest_ = true;
      r.pc = start;
      break;
    case Op::nop:
      break;
    case Op::idiv:
      idiv();
      break;
    case Op::fdiv:
      fdiv();
      break;
    case Op::lsrd: {
      const std::uint16_t d = r.d();
      r.setD(static_cast<std::uint16_t>(d >> 1));
      setFlag(ccr::c, (d & 1) != 0);
      setNZ16(r.d());
      setFlag(ccr::v, flag(ccr::c));  // N is 0, so V = N xor C = C
      break;
    }
    case Op::asld: {
      const std::uint16_t d = r.d();
      r.setD(static_cast<std::uint16_t>(d << 1));
      setFlag(ccr::c, (d & 0x8000) != 0);
      setNZ16(r.d());
      setFlag(ccr::v, flag(ccr::n) != flag(ccr::c));
      break;
    }
    case Op::tap: {
      const std::uint8_t before = r.ccr;
      loadCcr(r.a);
      // Holds just the mask bits this TAP turned from 1 to 0; setting a mask works at once.
      delayedMask_ = static_cast<std::uint8_t>(before & ~r.ccr & (ccr::i | ccr::x));
      break;
    }
    case Op::tpa:
      r.a = r.ccr;
      break;
    case Op::inx:
      ++r.x;
      setFlag(ccr::z, r.x == 0);
      break;
    case Op::dex:
      --r.x;
      setFlag(ccr::z, r.x == 0);
      break;
    case Op::iny:
      ++r.y;
      setFlag(ccr::z, r.y == 0);
      break;
    case Op::dey:
      --r.y;
      setFlag(ccr::z, r.y == 0);
      break;
    case Op::clv:
      setFlag(ccr::v, false);
      break;
    case Op::sev:
      setFlag(ccr::v, true);
      break;
    case Op::clc:
      setFlag(ccr::c, false);
      break;
    case Op::sec:
      setFlag(ccr::c, true);
      break;
    case Op::cli:
      delayedMask_ = static_cast<std::uint8_t>(r.ccr & ccr::i);
      setFlag(ccr::i, false);
      break;
    case Op::sei:
      setFlag(ccr::i, true);
      break;
    case Op::sba:
      r.a = sub8(r.a, r.b, false);
      break;
    case Op::cba:
      sub8(r.a, r.b, false);
      break;
    case Op::tab:
      r.b = r.a;
      setNZ8(r.b);
      clearV();
      break;
    case Op::tba:
      r.a = r.b;
      setNZ8(r.a);
      clearV();
      break;
    case Op::daa:
      daa();
      break;
    case Op::aba:
      r.a = add8(r.a, r.b, false);
      break;
    case Op::tsx:
      // SP points at the free byte below the stack, so X gets SP + 1, the address of the last byte
      // pushed; TXS takes the 1 off again.
      r.x = offset(r.sp, 1);
      break;
    case Op::tsy:
      r.y = offset(r.sp, 1);
      break;
    case Op::txs:
      r.sp = offset(r.x, -1);
      break;
    case Op::tys:
      r.sp = offset(r.y, -1);
      break;
    case Op::ins:
      ++r.sp;
      break;
    case Op::des:
      --r.sp;
      break;
    case Op::psha:
      push8(r.a);
      break;
    case Op::pshb:
      push8(r.b);
      break;
    case Op::pula:
      r.a = pull8();
      break;
    case Op::pulb:
      r.b = pull8();
      break;
    case Op::pshx:
      push16(r.x);
      break;
    case Op::pshy:
      push16(r.y);
      break;
    case Op::pulx:
      r.x = pull16();
      break;
    case Op::puly:
      r.y = pull16();
      break;
    case Op::rts:
      r.pc = pull16();
      break;
    case Op::rti:
      // Unlike TAP, this restores CCR without a delay, so a pending interrupt may be taken before
      // the next instruction.
      loadCcr(pull8());
      r.b = pull8();
      r.a = pull8();
      r.x = pull16();
      r.y = pull16();
      r.pc = pull16();
      break;
    case Op::abx:
      r.x = offset(r.x, r.b);
      break;
    case Op::aby:
      r.y = offset(r.y, r.b);
      break;
    case Op::mul:
      // 10 x 18 = 0180 leaves 01 in A and 80 in B; C is then set and ADCA #0 makes A 02.
      r.setD(static_cast<std::uint16_t>(unsigned{r.a} * unsigned{r.b}));
      setFlag(ccr::c, (r.b & 0x80) != 0);  // lets ADCA #0 round the high byte
      break;
    case Op::wai:
      pushFrame();
      state_ = RunState::waiting;
      break;
    case Op::swi:
      pushFrame();
      enterInterrupt(vector::swi);
      break;
    case Op::xgdx: {
      const std::uint16_t d = r.d();
      r.setD(r.x);
      r.x = d;
      break;
    }
    case Op::xgdy: {
      const std::uint16_t d = r.d();
      r.setD(r.y);
      r.y = d;
      break;
    }
    case Op::stop:
      // With S set STOP is disabled and behaves as a NOP.
      if (!flag(ccr::s)) state_ = RunState::stopped;
      break;

    case Op::neg:
    case Op::com:
    case Op::lsr:
    case Op::ror:
    case Op::asr:
    case Op::asl:
    case Op::rol:
    case Op::dec:
    case Op::inc:
    case Op::tst:
    case Op::clr:
      if (info.acc != Acc::none) {
        const std::uint8_t result = unary(info.op, acc);
        if (info.op != Op::tst) acc = result;
      } else {
        // Memory forms read the operand even for CLR, as the hardware does.
        const std::uint8_t result = unary(info.op, read8(ea));
        // TST goes through unary() for its flags alone; writing its operand back would change a
        // register that reacts to writes, such as TFLG1.
        if (info.op != Op::tst) write8(ea, result);
      }
      break;
    case Op::jmp:
      r.pc = ea;
      break;

    case Op::sub:
      acc = sub8(acc, read8(ea), false);
      break;
    case Op::cmp:
      sub8(acc, read8(ea), false);
      break;
    case Op::sbc:
      acc = sub8(acc, read8(ea), flag(ccr::c));
      break;
    case Op::andOp:
      acc = static_cast<std::uint8_t>(acc & read8(ea));
      setNZ8(acc);
      clearV();
      break;
    case Op::bit:
      setNZ8(static_cast<std::uint8_t>(acc & read8(ea)));
      clearV();
      break;
    case Op::lda:
      acc = read8(ea);
      setNZ8(acc);
      clearV();
      break;
    case Op::sta:
      write8(ea, acc);
      setNZ8(acc);
      clearV();
      break;
    case Op::eor:
      acc = static_cast<std::uint8_t>(acc ^ read8(ea));
      setNZ8(acc);
      clearV();
      break;
    case Op::adc:
      acc = add8(acc, read8(ea), flag(ccr::c));
      break;
    case Op::ora:
      acc = static_cast<std::uint8_t>(acc | read8(ea));
      setNZ8(acc);
      clearV();
      break;
    case Op::add:
      acc = add8(acc, read8(ea), false);
      break;

    case Op::subd:
      r.setD(sub16(r.d(), read16(ea)));
      break;
    case Op::addd:
      r.setD(add16(r.d(), read16(ea)));
      break;
    case Op::cpd:
      sub16(r.d(), read16(ea));
      break;
    case Op::cpx:
      sub16(r.x, read16(ea));
      break;
    case Op::cpy:
      sub16(r.y, read16(ea));
      break;
    case Op::ldd:
      r.setD(read16(ea));
      setNZ16(r.d());
      clearV();
      break;
    case Op::std:
      write16(ea, r.d());
      setNZ16(r.d());
      clearV();
      break;
    case Op::ldx:
      r.x = read16(ea);
      setNZ16(r.x);
      clearV();
      break;
    case Op::stx:
      write16(ea, r.x);
      setNZ16(r.x);
      clearV();
      break;
    case Op::ldy:
      r.y = read16(ea);
      setNZ16(r.y);
      clearV();
      break;
    case Op::sty:
      write16(ea, r.y);
      setNZ16(r.y);
      clearV();
      break;
    case Op::lds:
      r.sp = read16(ea);
      setNZ16(r.sp);
      clearV();
      break;
    case Op::sts:
      write16(ea, r.sp);
      setNZ16(r.sp);
      clearV();
      break;
    case Op::jsr:
    case Op::bsr:
      push16(r.pc);
      r.pc = ea;
      break;

    case Op::bset:
    case Op::bclr: {
      const std::uint8_t value = read8(ea);
      const std::uint8_t mask = fetch8();
      const auto result =
          static_cast<std::uint8_t>(info.op == Op::bset ? value | mask : value & ~mask);
      // The whole byte is written back, which matters for flags that clear on a one: with TFLG1 at
      // A0, BSET with mask 80 writes A0 and clears both flags, while BCLR with mask 7F writes 80
      // and clears one.
      write8(ea, result);
      setNZ8(result);
      clearV();
      break;
    }
    case Op::brset:
    case Op::brclr: {
      const std::uint8_t value = read8(ea);
      const std::uint8_t mask = fetch8();
      const auto displacement = static_cast<std::int8_t>(fetch8());
      // Inverting turns "all masked bits set" into "all masked bits clear", so one test serves
      // both. With A0 and mask 20, BRSET sees 5F & 20 = 0 and branches; a mask of 00 always
      // branches.
      const std::uint8_t tested = info.op == Op::brset ? static_cast<std::uint8_t>(~value) : value;
      if ((tested & mask) == 0) r.pc = offset(r.pc, displacement);
      break;
    }
    case Op::branch:
      if (branchTaken(opcode)) r.pc = ea;
      break;
  }
  // The count comes from the opcode table and is the same whether or not a branch is taken.
  return info.cycles;
}

}  // namespace hc11::cpu
