// Offsets of the 64-byte register block (at 1000 after reset) and the bits the
// chip model gives a meaning to, as the M68HC11 Reference Manual names them.
#pragma once

#include <cstdint>

namespace hc11::chip::reg {

inline constexpr std::uint8_t porta = 0x00;
inline constexpr std::uint8_t portc = 0x03;
inline constexpr std::uint8_t portb = 0x04;
inline constexpr std::uint8_t ddrc = 0x07;
inline constexpr std::uint8_t portd = 0x08;
inline constexpr std::uint8_t ddrd = 0x09;
inline constexpr std::uint8_t cforc = 0x0B;
inline constexpr std::uint8_t oc1m = 0x0C;
inline constexpr std::uint8_t oc1d = 0x0D;
inline constexpr std::uint8_t tcnt = 0x0E;  // and 0x0F
inline constexpr std::uint8_t tic1 = 0x10;
inline constexpr std::uint8_t toc1 = 0x16;
inline constexpr std::uint8_t toc2 = 0x18;
inline constexpr std::uint8_t toc3 = 0x1A;
inline constexpr std::uint8_t toc4 = 0x1C;
inline constexpr std::uint8_t toc5 = 0x1E;
inline constexpr std::uint8_t tctl1 = 0x20;
inline constexpr std::uint8_t tctl2 = 0x21;
inline constexpr std::uint8_t tmsk1 = 0x22;
inline constexpr std::uint8_t tflg1 = 0x23;
inline constexpr std::uint8_t tmsk2 = 0x24;
inline constexpr std::uint8_t tflg2 = 0x25;
inline constexpr std::uint8_t pactl = 0x26;
inline constexpr std::uint8_t spcr = 0x28;
inline constexpr std::uint8_t baud = 0x2B;
inline constexpr std::uint8_t sccr1 = 0x2C;
inline constexpr std::uint8_t sccr2 = 0x2D;
inline constexpr std::uint8_t scsr = 0x2E;
inline constexpr std::uint8_t scdr = 0x2F;
inline constexpr std::uint8_t bprot = 0x35;
inline constexpr std::uint8_t option = 0x39;
inline constexpr std::uint8_t coprst = 0x3A;
inline constexpr std::uint8_t pprog = 0x3B;
inline constexpr std::uint8_t hprio = 0x3C;
inline constexpr std::uint8_t init = 0x3D;
inline constexpr std::uint8_t test1 = 0x3E;
inline constexpr std::uint8_t config = 0x3F;

}  // namespace hc11::chip::reg

namespace hc11::chip::bits {

// SCSR
inline constexpr std::uint8_t tdre = 0x80;
inline constexpr std::uint8_t tc = 0x40;
inline constexpr std::uint8_t rdrf = 0x20;
inline constexpr std::uint8_t idle = 0x10;
inline constexpr std::uint8_t orun = 0x08;
inline constexpr std::uint8_t nf = 0x04;
inline constexpr std::uint8_t fe = 0x02;
// SCCR2
inline constexpr std::uint8_t tie = 0x80;
inline constexpr std::uint8_t tcie = 0x40;
inline constexpr std::uint8_t rie = 0x20;
inline constexpr std::uint8_t ilie = 0x10;
inline constexpr std::uint8_t te = 0x08;
inline constexpr std::uint8_t re = 0x04;
inline constexpr std::uint8_t rwu = 0x02;
inline constexpr std::uint8_t sbk = 0x01;
// SCCR1
inline constexpr std::uint8_t r8 = 0x80;
inline constexpr std::uint8_t t8 = 0x40;
inline constexpr std::uint8_t m = 0x10;
// TFLG1 / TMSK1: OC1F..OC5F are bits 7..3, IC1F..IC3F bits 2..0
inline constexpr std::uint8_t oc1f = 0x80;
inline constexpr std::uint8_t oc2f = 0x40;
// TFLG2 / TMSK2
inline constexpr std::uint8_t tof = 0x80;
inline constexpr std::uint8_t rtif = 0x40;
inline constexpr std::uint8_t pr = 0x03;
// PPROG
inline constexpr std::uint8_t odd = 0x80;
inline constexpr std::uint8_t even = 0x40;
inline constexpr std::uint8_t elat = 0x20;
inline constexpr std::uint8_t byte = 0x10;
inline constexpr std::uint8_t row = 0x08;
inline constexpr std::uint8_t erase = 0x04;
inline constexpr std::uint8_t eelat = 0x02;
inline constexpr std::uint8_t eepgm = 0x01;
// OPTION: bits that normal modes let software write only once, in the first 64 cycles
inline constexpr std::uint8_t optionProtected = 0x33;  // IRQE, DLY, CR1, CR0
inline constexpr std::uint8_t cr = 0x03;
// HPRIO
inline constexpr std::uint8_t rboot = 0x80;
inline constexpr std::uint8_t smod = 0x40;
// TEST1
inline constexpr std::uint8_t disr = 0x08;
// SPCR
inline constexpr std::uint8_t dwom = 0x20;

}  // namespace hc11::chip::bits
