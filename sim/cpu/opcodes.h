// Opcode map of the M68HC11 CPU: the four pages (no prefix, 18, 1A, CD)
// with the operation, addressing mode, length in bytes and E cycles of
// each opcode, as the M68HC11 Reference Manual's instruction set tables give.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace hc11::cpu {

enum class Page : std::uint8_t { page1, page2, page3, page4 };

// The prefix byte that selects a page, 0 for page 1.
std::uint8_t pagePrefix(Page page);

enum class Mode : std::uint8_t {
  illegal,
  inherent,
  immediate8,
  immediate16,
  direct,
  extended,
  indexedX,
  indexedY,
  relative,
  bitDirect,          // BSET/BCLR dd,mm
  bitIndexedX,        // BSET/BCLR ff,X,mm
  bitIndexedY,        // BSET/BCLR ff,Y,mm
  bitBranchDirect,    // BRSET/BRCLR dd,mm,rr
  bitBranchIndexedX,  // BRSET/BRCLR ff,X,mm,rr
  bitBranchIndexedY,  // BRSET/BRCLR ff,Y,mm,rr
};

enum class Op : std::uint8_t {
  illegal,
  // inherent
  test,
  nop,
  idiv,
  fdiv,
  lsrd,
  asld,
  tap,
  tpa,
  inx,
  dex,
  iny,
  dey,
  clv,
  sev,
  clc,
  sec,
  cli,
  sei,
  sba,
  cba,
  tab,
  tba,
  daa,
  aba,
  tsx,
  tsy,
  ins,
  des,
  txs,
  tys,
  psha,
  pshb,
  pula,
  pulb,
  pshx,
  pshy,
  pulx,
  puly,
  rts,
  rti,
  abx,
  aby,
  mul,
  wai,
  swi,
  xgdx,
  xgdy,
  stop,
  // read-modify-write on an accumulator or memory
  neg,
  com,
  lsr,
  ror,
  asr,
  asl,
  rol,
  dec,
  inc,
  tst,
  clr,
  jmp,
  // accumulator with memory, 8 bits
  sub,
  cmp,
  sbc,
  andOp,
  bit,
  lda,
  sta,
  eor,
  adc,
  ora,
  add,
  // 16 bits
  subd,
  addd,
  cpd,
  cpx,
  cpy,
  ldd,
  std,
  ldx,
  stx,
  ldy,
  sty,
  lds,
  sts,
  jsr,
  bsr,
  // bit manipulation
  bset,
  bclr,
  brset,
  brclr,
  // conditional branches, condition in the low nibble of the opcode
  branch,
};

enum class Acc : std::uint8_t { none, a, b };

struct OpcodeInfo {
  std::string_view mnemonic;  // empty for an illegal opcode
  Op op = Op::illegal;
  Mode mode = Mode::illegal;
  Acc acc = Acc::none;
  std::uint8_t length = 1;  // bytes, prefix included
  std::uint8_t cycles = 0;  // E cycles
  bool legal() const { return op != Op::illegal; }
};

const OpcodeInfo& opcodeInfo(Page page, std::uint8_t opcode);

struct Decoded {
  Page page = Page::page1;
  std::uint8_t opcode = 0;  // the byte after the prefix, if any
  const OpcodeInfo* info = nullptr;
};

// Decodes the instruction starting at bytes[0]. A prefix byte with nothing
// after it decodes as an illegal opcode of length 1.
Decoded decode(std::span<const std::uint8_t> bytes);

// E cycles the CPU spends on an illegal opcode before the trap's vector is in
// the PC: the fetch of the prefix (if any) and the opcode, then the same
// stacking sequence as SWI.
int illegalOpcodeCycles(Page page);

}  // namespace hc11::cpu
