#include "cpu/opcodes.h"

#include <array>

namespace hc11::cpu {
namespace {

using Table = std::array<OpcodeInfo, 256>;

constexpr std::uint8_t illegalCyclesPage1 = 14;
// One more cycle for the prefix fetch.
constexpr std::uint8_t illegalCyclesPrefixed = 15;

void fillIllegal(Table& table, std::uint8_t length, std::uint8_t cycles) {
  for (auto& entry : table)
    entry = OpcodeInfo{{}, Op::illegal, Mode::illegal, Acc::none, length, cycles};
}

void set(Table& table, unsigned opcode, std::string_view mnemonic, Op op, Mode mode,
         unsigned length, unsigned cycles, Acc acc = Acc::none) {
  table[opcode] = OpcodeInfo{mnemonic,
                             op,
                             mode,
                             acc,
                             static_cast<std::uint8_t>(length),
                             static_cast<std::uint8_t>(cycles)};
}

void buildPage1(Table& t) {
  fillIllegal(t, 1, illegalCyclesPage1);
  using enum Op;
  constexpr Mode inh = Mode::inherent;
  // Columns 0 and 1 of the opcode map.
  set(t, 0x00, "test", test, inh, 1, 1);  // runs until reset; see Cpu::step
  set(t, 0x01, "nop", nop, inh, 1, 2);
  set(t, 0x02, "idiv", idiv, inh, 1, 41);
  set(t, 0x03, "fdiv", fdiv, inh, 1, 41);
  set(t, 0x04, "lsrd", lsrd, inh, 1, 3);
  set(t, 0x05, "asld", asld, inh, 1, 3);
  set(t, 0x06, "tap", tap, inh, 1, 2);
  set(t, 0x07, "tpa", tpa, inh, 1, 2);
  set(t, 0x08, "inx", inx, inh, 1, 3);
  set(t, 0x09, "dex", dex, inh, 1, 3);
  set(t, 0x0A, "clv", clv, inh, 1, 2);
  set(t, 0x0B, "sev", sev, inh, 1, 2);
  set(t, 0x0C, "clc", clc, inh, 1, 2);
  set(t, 0x0D, "sec", sec, inh, 1, 2);
  set(t, 0x0E, "cli", cli, inh, 1, 2);
  set(t, 0x0F, "sei", sei, inh, 1, 2);
  set(t, 0x10, "sba", sba, inh, 1, 2);
  set(t, 0x11, "cba", cba, inh, 1, 2);
  set(t, 0x12, "brset", brset, Mode::bitBranchDirect, 4, 6);
  set(t, 0x13, "brclr", brclr, Mode::bitBranchDirect, 4, 6);
  set(t, 0x14, "bset", bset, Mode::bitDirect, 3, 6);
  set(t, 0x15, "bclr", bclr, Mode::bitDirect, 3, 6);
  set(t, 0x16, "tab", tab, inh, 1, 2);
  set(t, 0x17, "tba", tba, inh, 1, 2);
  set(t, 0x19, "daa", daa, inh, 1, 2);
  set(t, 0x1B, "aba", aba, inh, 1, 2);
  set(t, 0x1C, "bset", bset, Mode::bitIndexedX, 3, 7);
  set(t, 0x1D, "bclr", bclr, Mode::bitIndexedX, 3, 7);
  set(t, 0x1E, "brset", brset, Mode::bitBranchIndexedX, 4, 7);
  set(t, 0x1F, "brclr", brclr, Mode::bitBranchIndexedX, 4, 7);

  // Column 2: branches, 3 cycles whether taken or not.
  static constexpr std::array<std::string_view, 16> branches = {
      "bra", "brn", "bhi", "bls", "bcc", "bcs", "bne", "beq",
      "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};
  for (unsigned i = 0; i < 16; ++i) set(t, 0x20 + i, branches[i], branch, Mode::relative, 2, 3);

  // Column 3: stack and miscellaneous.
  set(t, 0x30, "tsx", tsx, inh, 1, 3);
  set(t, 0x31, "ins", ins, inh, 1, 3);
  set(t, 0x32, "pula", pula, inh, 1, 4);
  set(t, 0x33, "pulb", pulb, inh, 1, 4);
  set(t, 0x34, "des", des, inh, 1, 3);
  set(t, 0x35, "txs", txs, inh, 1, 3);
  set(t, 0x36, "psha", psha, inh, 1, 3);
  set(t, 0x37, "pshb", pshb, inh, 1, 3);
  set(t, 0x38, "pulx", pulx, inh, 1, 5);
  set(t, 0x39, "rts", rts, inh, 1, 5);
  set(t, 0x3A, "abx", abx, inh, 1, 3);
  set(t, 0x3B, "rti", rti, inh, 1, 12);
  set(t, 0x3C, "pshx", pshx, inh, 1, 4);
  set(t, 0x3D, "mul", mul, inh, 1, 10);
  // WAI spends 12 cycles stacking the registers; the vector fetch (2 more)
  // happens when an interrupt ends the wait, 14 + n in all.
  set(t, 0x3E, "wai", wai, inh, 1, 12);
  set(t, 0x3F, "swi", swi, inh, 1, 14);

  // Columns 4 to 7: NEG COM LSR ROR ASR ASL ROL DEC INC TST JMP CLR on A, B,
  // ff,X and hhll.
  struct Unary {
    unsigned low;
    Op op;
    std::string_view onA, onB, onMemory;
  };
  static constexpr std::array<Unary, 12> unary = {{
      {0x0, neg, "nega", "negb", "neg"},
      {0x3, com, "coma", "comb", "com"},
      {0x4, lsr, "lsra", "lsrb", "lsr"},
      {0x6, ror, "rora", "rorb", "ror"},
      {0x7, asr, "asra", "asrb", "asr"},
      {0x8, asl, "asla", "aslb", "asl"},
      {0x9, rol, "rola", "rolb", "rol"},
      {0xA, dec, "deca", "decb", "dec"},
      {0xC, inc, "inca", "incb", "inc"},
      {0xD, tst, "tsta", "tstb", "tst"},
      {0xE, jmp, {}, {}, "jmp"},
      {0xF, clr, "clra", "clrb", "clr"},
  }};
  for (const Unary& u : unary) {
    if (u.op != jmp) {
      set(t, 0x40 | u.low, u.onA, u.op, inh, 1, 2, Acc::a);
      set(t, 0x50 | u.low, u.onB, u.op, inh, 1, 2, Acc::b);
    }
    const unsigned memoryCycles = u.op == jmp ? 3 : 6;
    set(t, 0x60 | u.low, u.onMemory, u.op, Mode::indexedX, 2, memoryCycles);
    set(t, 0x70 | u.low, u.onMemory, u.op, Mode::extended, 3, memoryCycles);
  }

  // Columns 8 to F: the accumulators with memory. Rows 8/C immediate,
  // 9/D direct, A/E ff,X, B/F extended.
  struct Binary {
    unsigned low;
    Op op;
    std::string_view nameA, nameB;
  };
  static constexpr std::array<Binary, 11> binary = {{
      {0x0, sub, "suba", "subb"},
      {0x1, cmp, "cmpa", "cmpb"},
      {0x2, sbc, "sbca", "sbcb"},
      {0x4, andOp, "anda", "andb"},
      {0x5, bit, "bita", "bitb"},
      {0x6, lda, "ldaa", "ldab"},
      {0x7, sta, "staa", "stab"},
      {0x8, eor, "eora", "eorb"},
      {0x9, adc, "adca", "adcb"},
      {0xA, ora, "oraa", "orab"},
      {0xB, add, "adda", "addb"},
  }};
  constexpr std::array<Mode, 4> rowModes = {Mode::immediate8, Mode::direct, Mode::indexedX,
                                            Mode::extended};
  constexpr std::array<unsigned, 4> rowLengths = {2, 2, 2, 3};
  constexpr std::array<unsigned, 4> cycles8 = {2, 3, 4, 4};
  for (const Binary& b : binary) {
    // STAA/STAB have no immediate form (87 and C7 are illegal).
    for (unsigned row = b.op == sta ? 1 : 0; row < 4; ++row) {
      set(t, (0x8 + row) << 4 | b.low, b.nameA, b.op, rowModes[row], rowLengths[row], cycles8[row],
          Acc::a);
      set(t, (0xC + row) << 4 | b.low, b.nameB, b.op, rowModes[row], rowLengths[row], cycles8[row],
          Acc::b);
    }
  }

  // 16-bit operations; their immediate operand is two bytes.
  constexpr std::array<Mode, 4> rowModes16 = {Mode::immediate16, Mode::direct, Mode::indexedX,
                                              Mode::extended};
  constexpr std::array<unsigned, 4> rowLengths16 = {3, 2, 2, 3};
  constexpr std::array<unsigned, 4> arithmetic16 = {4, 5, 6, 6};
  constexpr std::array<unsigned, 4> transfer16 = {3, 4, 5, 5};
  auto op16 = [&](unsigned immediateRowOpcode, Op op, std::string_view name,
                  const std::array<unsigned, 4>& cycles, bool hasImmediate) {
    for (unsigned row = hasImmediate ? 0 : 1; row < 4; ++row)
      set(t, immediateRowOpcode + row * 0x10, name, op, rowModes16[row], rowLengths16[row],
          cycles[row]);
  };
  op16(0x83, subd, "subd", arithmetic16, true);
  op16(0x8C, cpx, "cpx", arithmetic16, true);
  op16(0x8E, lds, "lds", transfer16, true);
  op16(0x8F, sts, "sts", transfer16, false);
  op16(0xC3, addd, "addd", arithmetic16, true);
  op16(0xCC, ldd, "ldd", transfer16, true);
  op16(0xCD, std, "std", transfer16, false);
  op16(0xCE, ldx, "ldx", transfer16, true);
  op16(0xCF, stx, "stx", transfer16, false);
  set(t, 0x8D, "bsr", bsr, Mode::relative, 2, 6);
  set(t, 0x9D, "jsr", jsr, Mode::direct, 2, 5);
  set(t, 0xAD, "jsr", jsr, Mode::indexedX, 2, 6);
  set(t, 0xBD, "jsr", jsr, Mode::extended, 3, 6);
  set(t, 0x8F, "xgdx", xgdx, inh, 1, 3);
  set(t, 0xCF, "stop", stop, inh, 1, 2);
  // 18, 1A and CD are page prefixes, never executed on their own; decode()
  // treats a prefix without a following byte as illegal.
  for (unsigned prefix : {0x18u, 0x1Au, 0xCDu})
    t[prefix] = OpcodeInfo{{}, Op::illegal, Mode::illegal, Acc::none, 1, illegalCyclesPage1};
}

Mode toIndexedY(Mode mode) {
  switch (mode) {
    case Mode::indexedX:
      return Mode::indexedY;
    case Mode::bitIndexedX:
      return Mode::bitIndexedY;
    case Mode::bitBranchIndexedX:
      return Mode::bitBranchIndexedY;
    default:
      return mode;
  }
}

// A prefixed opcode is its page-1 counterpart with one more byte and one more
// E cycle for the prefix fetch; only the register or the index changes.
OpcodeInfo prefixed(const OpcodeInfo& base, Mode mode, Op op, std::string_view mnemonic) {
  OpcodeInfo info = base;
  info.mode = mode;
  info.op = op;
  info.mnemonic = mnemonic;
  info.length = static_cast<std::uint8_t>(base.length + 1);
  info.cycles = static_cast<std::uint8_t>(base.cycles + 1);
  return info;
}

// Page 2 (prefix 18): IY in place of IX, indexed Y in place of indexed X.
void buildPage2(Table& t, const Table& p1) {
  fillIllegal(t, 2, illegalCyclesPrefixed);
  struct Rename {
    unsigned opcode;
    Op op;
    std::string_view mnemonic;
  };
  static constexpr std::array<Rename, 19> renamed = {{
      {0x08, Op::iny, "iny"},   {0x09, Op::dey, "dey"},   {0x30, Op::tsy, "tsy"},
      {0x35, Op::tys, "tys"},   {0x38, Op::puly, "puly"}, {0x3A, Op::aby, "aby"},
      {0x3C, Op::pshy, "pshy"}, {0x8F, Op::xgdy, "xgdy"}, {0x8C, Op::cpy, "cpy"},
      {0x9C, Op::cpy, "cpy"},   {0xAC, Op::cpy, "cpy"},   {0xBC, Op::cpy, "cpy"},
      {0xCE, Op::ldy, "ldy"},   {0xDE, Op::ldy, "ldy"},   {0xEE, Op::ldy, "ldy"},
      {0xFE, Op::ldy, "ldy"},   {0xDF, Op::sty, "sty"},   {0xEF, Op::sty, "sty"},
      {0xFF, Op::sty, "sty"},
  }};
  for (const Rename& r : renamed) {
    const OpcodeInfo& base = p1[r.opcode];
    t[r.opcode] = prefixed(base, toIndexedY(base.mode), r.op, r.mnemonic);
  }
  // Every ff,X form becomes ff,Y: bit manipulation, columns 6, A and E.
  auto indexedToY = [&](unsigned opcode) {
    const OpcodeInfo& base = p1[opcode];
    if (!base.legal()) return;
    if (t[opcode].legal()) return;  // already renamed above (CPY, LDY, STY)
    t[opcode] = prefixed(base, toIndexedY(base.mode), base.op, base.mnemonic);
  };
  for (unsigned opcode = 0x1C; opcode <= 0x1F; ++opcode) indexedToY(opcode);
  for (unsigned low = 0; low < 16; ++low) {
    indexedToY(0x60 | low);
    indexedToY(0xA0 | low);
    indexedToY(0xE0 | low);
  }
}

// Page 3 (prefix 1A): CPD, and CPY/LDY/STY with indexed X.
void buildPage3(Table& t, const Table& p1) {
  fillIllegal(t, 2, illegalCyclesPrefixed);
  for (unsigned opcode : {0x83u, 0x93u, 0xA3u, 0xB3u})
    t[opcode] = prefixed(p1[opcode], p1[opcode].mode, Op::cpd, "cpd");
  t[0xAC] = prefixed(p1[0xAC], Mode::indexedX, Op::cpy, "cpy");
  t[0xEE] = prefixed(p1[0xEE], Mode::indexedX, Op::ldy, "ldy");
  t[0xEF] = prefixed(p1[0xEF], Mode::indexedX, Op::sty, "sty");
}

// Page 4 (prefix CD): CPD, CPX, LDX, STX with indexed Y.
void buildPage4(Table& t, const Table& p1) {
  fillIllegal(t, 2, illegalCyclesPrefixed);
  t[0xA3] = prefixed(p1[0xA3], Mode::indexedY, Op::cpd, "cpd");
  t[0xAC] = prefixed(p1[0xAC], Mode::indexedY, Op::cpx, "cpx");
  t[0xEE] = prefixed(p1[0xEE], Mode::indexedY, Op::ldx, "ldx");
  t[0xEF] = prefixed(p1[0xEF], Mode::indexedY, Op::stx, "stx");
}

struct Tables {
  Table pages[4];
  Tables() {
    buildPage1(pages[0]);
    buildPage2(pages[1], pages[0]);
    buildPage3(pages[2], pages[0]);
    buildPage4(pages[3], pages[0]);
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

}  // namespace

std::uint8_t pagePrefix(Page page) {
  switch (page) {
    case Page::page1:
      return 0x00;
    case Page::page2:
      return 0x18;
    case Page::page3:
      return 0x1A;
    case Page::page4:
      return 0xCD;
  }
  return 0x00;
}

const OpcodeInfo& opcodeInfo(Page page, std::uint8_t opcode) {
  return tables().pages[static_cast<unsigned>(page)][opcode];
}

Decoded decode(std::span<const std::uint8_t> bytes) {
  Decoded decoded;
  if (bytes.empty()) return decoded;
  const std::uint8_t first = bytes[0];
  Page page = Page::page1;
  if (first == 0x18) page = Page::page2;
  if (first == 0x1A) page = Page::page3;
  if (first == 0xCD) page = Page::page4;
  if (page == Page::page1 || bytes.size() < 2) {
    decoded.opcode = first;
    decoded.info = &opcodeInfo(Page::page1, first);
    return decoded;
  }
  decoded.page = page;
  decoded.opcode = bytes[1];
  decoded.info = &opcodeInfo(page, bytes[1]);
  return decoded;
}

int illegalOpcodeCycles(Page page) {
  return page == Page::page1 ? illegalCyclesPage1 : illegalCyclesPrefixed;
}

}  // namespace hc11::cpu
