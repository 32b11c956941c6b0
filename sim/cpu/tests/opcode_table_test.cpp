// The opcode map against the instruction set table of the M68HC11 Reference
// Manual, transcribed here row by row (mnemonic, then each addressing mode's
// opcode, bytes and E cycles), and against what step() actually does.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/opcodes.h"
#include "memory_bus.h"

namespace hc11::cpu::test {
namespace {

// One opcode in one addressing mode. Page 1 codes have a zero high byte, so 0x1B is a lone byte,
// while 0x18A9 is prefix 18 followed by opcode A9. The length counts the prefix.
struct Form {
  std::uint16_t code;  // prefix << 8 | opcode
  int length;
  int cycles;  // 0: not a fixed number (TEST)
};

// One instruction with all its encodings. The mnemonic is compared as text with
// OpcodeInfo::mnemonic, so its lower case matters. Modes an instruction lacks are left out, not
// padded, so a form's position does not tell its mode.
struct Row {
  const char* mnemonic;
  std::vector<Form> forms;
};

// Forms in the manual's column order: IMM, DIR, EXT, IND,X, IND,Y (or INH/REL).
const std::vector<Row> manualRows = {
    {"aba", {{0x1B, 1, 2}}},
    {"abx", {{0x3A, 1, 3}}},
    {"aby", {{0x183A, 2, 4}}},
    {"adca", {{0x89, 2, 2}, {0x99, 2, 3}, {0xB9, 3, 4}, {0xA9, 2, 4}, {0x18A9, 3, 5}}},
    {"adcb", {{0xC9, 2, 2}, {0xD9, 2, 3}, {0xF9, 3, 4}, {0xE9, 2, 4}, {0x18E9, 3, 5}}},
    {"adda", {{0x8B, 2, 2}, {0x9B, 2, 3}, {0xBB, 3, 4}, {0xAB, 2, 4}, {0x18AB, 3, 5}}},
    {"addb", {{0xCB, 2, 2}, {0xDB, 2, 3}, {0xFB, 3, 4}, {0xEB, 2, 4}, {0x18EB, 3, 5}}},
    {"addd", {{0xC3, 3, 4}, {0xD3, 2, 5}, {0xF3, 3, 6}, {0xE3, 2, 6}, {0x18E3, 3, 7}}},
    {"anda", {{0x84, 2, 2}, {0x94, 2, 3}, {0xB4, 3, 4}, {0xA4, 2, 4}, {0x18A4, 3, 5}}},
    {"andb", {{0xC4, 2, 2}, {0xD4, 2, 3}, {0xF4, 3, 4}, {0xE4, 2, 4}, {0x18E4, 3, 5}}},
    {"asl", {{0x78, 3, 6}, {0x68, 2, 6}, {0x1868, 3, 7}}},
    {"asla", {{0x48, 1, 2}}},
    {"aslb", {{0x58, 1, 2}}},
    {"asld", {{0x05, 1, 3}}},
    {"asr", {{0x77, 3, 6}, {0x67, 2, 6}, {0x1867, 3, 7}}},
    {"asra", {{0x47, 1, 2}}},
    {"asrb", {{0x57, 1, 2}}},
    {"bcc", {{0x24, 2, 3}}},
    {"bclr", {{0x15, 3, 6}, {0x1D, 3, 7}, {0x181D, 4, 8}}},
    {"bcs", {{0x25, 2, 3}}},
    {"beq", {{0x27, 2, 3}}},
    {"bge", {{0x2C, 2, 3}}},
    {"bgt", {{0x2E, 2, 3}}},
    {"bhi", {{0x22, 2, 3}}},
    {"bita", {{0x85, 2, 2}, {0x95, 2, 3}, {0xB5, 3, 4}, {0xA5, 2, 4}, {0x18A5, 3, 5}}},
    {"bitb", {{0xC5, 2, 2}, {0xD5, 2, 3}, {0xF5, 3, 4}, {0xE5, 2, 4}, {0x18E5, 3, 5}}},
    {"ble", {{0x2F, 2, 3}}},
    {"bls", {{0x23, 2, 3}}},
    {"blt", {{0x2D, 2, 3}}},
    {"bmi", {{0x2B, 2, 3}}},
    {"bne", {{0x26, 2, 3}}},
    {"bpl", {{0x2A, 2, 3}}},
    {"bra", {{0x20, 2, 3}}},
    {"brclr", {{0x13, 4, 6}, {0x1F, 4, 7}, {0x181F, 5, 8}}},
    {"brn", {{0x21, 2, 3}}},
    {"brset", {{0x12, 4, 6}, {0x1E, 4, 7}, {0x181E, 5, 8}}},
    {"bset", {{0x14, 3, 6}, {0x1C, 3, 7}, {0x181C, 4, 8}}},
    {"bsr", {{0x8D, 2, 6}}},
    {"bvc", {{0x28, 2, 3}}},
    {"bvs", {{0x29, 2, 3}}},
    {"cba", {{0x11, 1, 2}}},
    {"clc", {{0x0C, 1, 2}}},
    {"cli", {{0x0E, 1, 2}}},
    {"clr", {{0x7F, 3, 6}, {0x6F, 2, 6}, {0x186F, 3, 7}}},
    {"clra", {{0x4F, 1, 2}}},
    {"clrb", {{0x5F, 1, 2}}},
    {"clv", {{0x0A, 1, 2}}},
    {"cmpa", {{0x81, 2, 2}, {0x91, 2, 3}, {0xB1, 3, 4}, {0xA1, 2, 4}, {0x18A1, 3, 5}}},
    {"cmpb", {{0xC1, 2, 2}, {0xD1, 2, 3}, {0xF1, 3, 4}, {0xE1, 2, 4}, {0x18E1, 3, 5}}},
    {"com", {{0x73, 3, 6}, {0x63, 2, 6}, {0x1863, 3, 7}}},
    {"coma", {{0x43, 1, 2}}},
    {"comb", {{0x53, 1, 2}}},
    {"cpd", {{0x1A83, 4, 5}, {0x1A93, 3, 6}, {0x1AB3, 4, 7}, {0x1AA3, 3, 7}, {0xCDA3, 3, 7}}},
    {"cpx", {{0x8C, 3, 4}, {0x9C, 2, 5}, {0xBC, 3, 6}, {0xAC, 2, 6}, {0xCDAC, 3, 7}}},
    {"cpy", {{0x188C, 4, 5}, {0x189C, 3, 6}, {0x18BC, 4, 7}, {0x1AAC, 3, 7}, {0x18AC, 3, 7}}},
    {"daa", {{0x19, 1, 2}}},
    {"dec", {{0x7A, 3, 6}, {0x6A, 2, 6}, {0x186A, 3, 7}}},
    {"deca", {{0x4A, 1, 2}}},
    {"decb", {{0x5A, 1, 2}}},
    {"des", {{0x34, 1, 3}}},
    {"dex", {{0x09, 1, 3}}},
    {"dey", {{0x1809, 2, 4}}},
    {"eora", {{0x88, 2, 2}, {0x98, 2, 3}, {0xB8, 3, 4}, {0xA8, 2, 4}, {0x18A8, 3, 5}}},
    {"eorb", {{0xC8, 2, 2}, {0xD8, 2, 3}, {0xF8, 3, 4}, {0xE8, 2, 4}, {0x18E8, 3, 5}}},
    {"fdiv", {{0x03, 1, 41}}},
    {"idiv", {{0x02, 1, 41}}},
    {"inc", {{0x7C, 3, 6}, {0x6C, 2, 6}, {0x186C, 3, 7}}},
    {"inca", {{0x4C, 1, 2}}},
    {"incb", {{0x5C, 1, 2}}},
    {"ins", {{0x31, 1, 3}}},
    {"inx", {{0x08, 1, 3}}},
    {"iny", {{0x1808, 2, 4}}},
    {"jmp", {{0x7E, 3, 3}, {0x6E, 2, 3}, {0x186E, 3, 4}}},
    {"jsr", {{0x9D, 2, 5}, {0xBD, 3, 6}, {0xAD, 2, 6}, {0x18AD, 3, 7}}},
    {"ldaa", {{0x86, 2, 2}, {0x96, 2, 3}, {0xB6, 3, 4}, {0xA6, 2, 4}, {0x18A6, 3, 5}}},
    {"ldab", {{0xC6, 2, 2}, {0xD6, 2, 3}, {0xF6, 3, 4}, {0xE6, 2, 4}, {0x18E6, 3, 5}}},
    {"ldd", {{0xCC, 3, 3}, {0xDC, 2, 4}, {0xFC, 3, 5}, {0xEC, 2, 5}, {0x18EC, 3, 6}}},
    {"lds", {{0x8E, 3, 3}, {0x9E, 2, 4}, {0xBE, 3, 5}, {0xAE, 2, 5}, {0x18AE, 3, 6}}},
    {"ldx", {{0xCE, 3, 3}, {0xDE, 2, 4}, {0xFE, 3, 5}, {0xEE, 2, 5}, {0xCDEE, 3, 6}}},
    {"ldy", {{0x18CE, 4, 4}, {0x18DE, 3, 5}, {0x18FE, 4, 6}, {0x1AEE, 3, 6}, {0x18EE, 3, 6}}},
    {"lsr", {{0x74, 3, 6}, {0x64, 2, 6}, {0x1864, 3, 7}}},
    {"lsra", {{0x44, 1, 2}}},
    {"lsrb", {{0x54, 1, 2}}},
    {"lsrd", {{0x04, 1, 3}}},
    {"mul", {{0x3D, 1, 10}}},
    {"neg", {{0x70, 3, 6}, {0x60, 2, 6}, {0x1860, 3, 7}}},
    {"nega", {{0x40, 1, 2}}},
    {"negb", {{0x50, 1, 2}}},
    {"nop", {{0x01, 1, 2}}},
    {"oraa", {{0x8A, 2, 2}, {0x9A, 2, 3}, {0xBA, 3, 4}, {0xAA, 2, 4}, {0x18AA, 3, 5}}},
    {"orab", {{0xCA, 2, 2}, {0xDA, 2, 3}, {0xFA, 3, 4}, {0xEA, 2, 4}, {0x18EA, 3, 5}}},
    {"psha", {{0x36, 1, 3}}},
    {"pshb", {{0x37, 1, 3}}},
    {"pshx", {{0x3C, 1, 4}}},
    {"pshy", {{0x183C, 2, 5}}},
    {"pula", {{0x32, 1, 4}}},
    {"pulb", {{0x33, 1, 4}}},
    {"pulx", {{0x38, 1, 5}}},
    {"puly", {{0x1838, 2, 6}}},
    {"rol", {{0x79, 3, 6}, {0x69, 2, 6}, {0x1869, 3, 7}}},
    {"rola", {{0x49, 1, 2}}},
    {"rolb", {{0x59, 1, 2}}},
    {"ror", {{0x76, 3, 6}, {0x66, 2, 6}, {0x1866, 3, 7}}},
    {"rora", {{0x46, 1, 2}}},
    {"rorb", {{0x56, 1, 2}}},
    {"rti", {{0x3B, 1, 12}}},
    {"rts", {{0x39, 1, 5}}},
    {"sba", {{0x10, 1, 2}}},
    {"sbca", {{0x82, 2, 2}, {0x92, 2, 3}, {0xB2, 3, 4}, {0xA2, 2, 4}, {0x18A2, 3, 5}}},
    {"sbcb", {{0xC2, 2, 2}, {0xD2, 2, 3}, {0xF2, 3, 4}, {0xE2, 2, 4}, {0x18E2, 3, 5}}},
    {"sec", {{0x0D, 1, 2}}},
    {"sei", {{0x0F, 1, 2}}},
    {"sev", {{0x0B, 1, 2}}},
    {"staa", {{0x97, 2, 3}, {0xB7, 3, 4}, {0xA7, 2, 4}, {0x18A7, 3, 5}}},
    {"stab", {{0xD7, 2, 3}, {0xF7, 3, 4}, {0xE7, 2, 4}, {0x18E7, 3, 5}}},
    {"std", {{0xDD, 2, 4}, {0xFD, 3, 5}, {0xED, 2, 5}, {0x18ED, 3, 6}}},
    {"stop", {{0xCF, 1, 2}}},
    {"sts", {{0x9F, 2, 4}, {0xBF, 3, 5}, {0xAF, 2, 5}, {0x18AF, 3, 6}}},
    {"stx", {{0xDF, 2, 4}, {0xFF, 3, 5}, {0xEF, 2, 5}, {0xCDEF, 3, 6}}},
    {"sty", {{0x18DF, 3, 5}, {0x18FF, 4, 6}, {0x1AEF, 3, 6}, {0x18EF, 3, 6}}},
    {"suba", {{0x80, 2, 2}, {0x90, 2, 3}, {0xB0, 3, 4}, {0xA0, 2, 4}, {0x18A0, 3, 5}}},
    {"subb", {{0xC0, 2, 2}, {0xD0, 2, 3}, {0xF0, 3, 4}, {0xE0, 2, 4}, {0x18E0, 3, 5}}},
    {"subd", {{0x83, 3, 4}, {0x93, 2, 5}, {0xB3, 3, 6}, {0xA3, 2, 6}, {0x18A3, 3, 7}}},
    {"swi", {{0x3F, 1, 14}}},
    {"tab", {{0x16, 1, 2}}},
    {"tap", {{0x06, 1, 2}}},
    {"tba", {{0x17, 1, 2}}},
    {"test", {{0x00, 1, 0}}},
    {"tpa", {{0x07, 1, 2}}},
    {"tst", {{0x7D, 3, 6}, {0x6D, 2, 6}, {0x186D, 3, 7}}},
    {"tsta", {{0x4D, 1, 2}}},
    {"tstb", {{0x5D, 1, 2}}},
    {"tsx", {{0x30, 1, 3}}},
    {"tsy", {{0x1830, 2, 4}}},
    {"txs", {{0x35, 1, 3}}},
    {"tys", {{0x1835, 2, 4}}},
    {"wai", {{0x3E, 1, 14}}},  // 12 to stack, 2 for the vector once an interrupt comes
    {"xgdx", {{0x8F, 1, 3}}},
    {"xgdy", {{0x188F, 2, 4}}},
};

// Picks the page from the high byte of a code: 0x1AEE gives 0x1A and so page3. Unprefixed codes
// have 0 there and fall to the default.
Page pageOf(std::uint16_t code) {
  switch (code >> 8) {
    case 0x18:
      return Page::page2;
    case 0x1A:
      return Page::page3;
    case 0xCD:
      return Page::page4;
    default:
      return Page::page1;
  }
}

// Always four digits, so a page 1 opcode appears in messages with leading zeros, as 001B.
std::string hex(std::uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

TEST(OpcodeTable, LegalOpcodesPerPage) {
  std::map<Page, int> counts;
  for (Page page : {Page::page1, Page::page2, Page::page3, Page::page4})
    for (unsigned opcode = 0; opcode < 256; ++opcode)
      if (opcodeInfo(page, static_cast<std::uint8_t>(opcode)).legal()) ++counts[page];
  // Indexing the map creates a zero for a page where no legal opcode was counted, so such a page
  // fails the comparison like any other wrong count.
  EXPECT_EQ(counts[Page::page1], 233);
  EXPECT_EQ(counts[Page::page2], 64);
  EXPECT_EQ(counts[Page::page3], 7);
  EXPECT_EQ(counts[Page::page4], 4);
  EXPECT_EQ(counts[Page::page1] + counts[Page::page2] + counts[Page::page3] + counts[Page::page4],
            308);
}

// Compares in both directions. The first pass looks up each listed form in the opcode map and
// collects its code; the second walks the whole map and demands that every legal opcode was
// collected. Either pass alone would miss entries present on only one side.
TEST(OpcodeTable, MatchesTheManualRowByRow) {
  std::set<std::uint16_t> listed;
  for (const Row& row : manualRows) {
    for (const Form& form : row.forms) {
      SCOPED_TRACE(std::string(row.mnemonic) + " " + hex(form.code));
      // insert() reports false in its second member when the code is already in the set, which
      // catches a typing slip that gives two forms the same code.
      EXPECT_TRUE(listed.insert(form.code).second) << "listed twice";
      // The cast keeps only the low byte, so 0x18A9 is looked up as opcode A9 on the page that
      // pageOf() finds from the 18.
      const OpcodeInfo& info = opcodeInfo(pageOf(form.code), static_cast<std::uint8_t>(form.code));
      // Being an ASSERT, this ends the whole test at the first listed form the map calls illegal,
      // and the reverse pass does not run.
      ASSERT_TRUE(info.legal());
      EXPECT_EQ(info.mnemonic, row.mnemonic);
      EXPECT_EQ(info.length, form.length);
      if (info.op == Op::wai) {
        // The map's figure for WAI covers only the part up to the wait, so the wake-up cycles are
        // added before comparing with the manual's total of 14.
        EXPECT_EQ(info.cycles + Cpu::waitWakeCycles, form.cycles);
      } else if (form.cycles != 0) {
        // A form with 0 cycles, TEST, never gets here, so its number in the map is not checked.
        EXPECT_EQ(info.cycles, form.cycles);
      }
    }
  }
  // And nothing legal in the map that the manual does not list.
  for (Page page : {Page::page1, Page::page2, Page::page3, Page::page4}) {
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
      // Rebuilds the code in the form the rows use: page2 and opcode CE give 0x18CE. Page 1 codes
      // match the listed ones only because pagePrefix() gives 0 for that page.
      const auto code = static_cast<std::uint16_t>(pagePrefix(page) << 8 | opcode);
      if (opcodeInfo(page, static_cast<std::uint8_t>(opcode)).legal()) {
        EXPECT_EQ(listed.count(code), 1u) << hex(code) << " is not in the manual";
      }
    }
  }
}

// The decoded opcode is the byte after the prefix, with the prefix itself expressed only through
// the page.
TEST(OpcodeTable, DecodeHandlesPrefixes) {
  const std::uint8_t ldy[] = {0x18, 0xCE, 0x12, 0x34};
  const Decoded decoded = decode(ldy);
  EXPECT_EQ(decoded.page, Page::page2);
  EXPECT_EQ(decoded.opcode, 0xCE);
  EXPECT_EQ(decoded.info->op, Op::ldy);
  EXPECT_EQ(decoded.info->mode, Mode::immediate16);
  // A prefix with nothing after it must still yield an entry that can be asked whether it is
  // legal; decode() may not return a null info here.
  const std::uint8_t lonePrefix[] = {0x1A};
  EXPECT_FALSE(decode(lonePrefix).info->legal());
  // The prefix selects the operation as well as the index register: CD AC is CPX indexed by Y,
  // while 18 AC is CPY indexed by Y.
  const std::uint8_t cpxY[] = {0xCD, 0xAC, 0x00};
  EXPECT_EQ(decode(cpxY).info->mode, Mode::indexedY);
  EXPECT_EQ(decode(cpxY).info->op, Op::cpx);
}

// Runs every listed form once, operands all zero (so every branch lands on
// the next instruction), and checks the E cycles step() reports and, where
// the instruction does not jump, that PC moved by the instruction length.
TEST(OpcodeTable, EveryOpcodeExecutesInItsListedCycles) {
  for (const Row& row : manualRows) {
    for (const Form& form : row.forms) {
      const std::string name = row.mnemonic;
      if (name == "test") continue;  // runs until reset
      SCOPED_TRACE(name + " " + hex(form.code));
      // Memory, interrupts and CPU are built anew for each form, so a store, a push or a stopped
      // CPU cannot influence the next form.
      MemoryBus bus;
      FakeInterrupts interrupts;
      // Gives SWI and the interrupt that ends WAI a known destination. The loop stops short of the
      // reset vector at FFFE, as the registers are set by hand below.
      for (std::uint16_t vectorAddress = 0xFFC0; vectorAddress < 0xFFFE; vectorAddress += 2)
        bus.setWord(vectorAddress, 0x9000);
      std::vector<std::uint8_t> code;
      // Page 1 forms have no prefix byte; pushing their zero high byte would place opcode 00,
      // which is TEST, in front of the instruction.
      if (form.code > 0xFF) code.push_back(static_cast<std::uint8_t>(form.code >> 8));
      code.push_back(static_cast<std::uint8_t>(form.code));
      // Pads with zero operands up to the listed length: 0x181F with length 5 becomes 18 1F 00 00
      // 00.
      code.resize(static_cast<std::size_t>(form.length), 0x00);
      bus.load(0x8000, code);
      Cpu cpu(bus, &interrupts);
      cpu.registers() = Registers{
          .a = 0x01, .b = 0x02, .ccr = 0x00, .x = 0x0100, .y = 0x0100, .sp = 0x01FF, .pc = 0x8000};

      int cycles = cpu.step();
      if (name == "wai") {
        // The first step leaves the CPU waiting. Only now is an interrupt made pending, with a
        // vector inside the range filled above, so the second step wakes it and adds the remaining
        // cycles: 12 + 2 = 14.
        interrupts.pending = {0xFFD6};
        cycles += cpu.step();
      }
      EXPECT_EQ(cycles, form.cycles);
      EXPECT_FALSE(cpu.illegalOpcodeTrapped());
      // These leave PC somewhere other than the next instruction. BSR is not among them because
      // its zero offset lands right behind itself, as with the other branches.
      static const std::set<std::string> jumps = {"jmp", "jsr", "rts", "rti", "swi", "wai"};
      if (jumps.count(name) == 0) {
        // The listed length includes the prefix, so the five-byte form 0x181F must end with PC at
        // 8005.
        EXPECT_EQ(cpu.registers().pc, 0x8000 + form.length);
      }
    }
  }
}

}  // namespace
}  // namespace hc11::cpu::test
