// The two parts the installers target, and what sets them apart on the chip.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hc11::chip {

enum class Variant { e2, a1 };

// Special bootstrap mode (MODA = MODB = 0) is what the installers use; normal
// single-chip mode is there to run an installed program from its reset vector.
enum class Mode { bootstrap, singleChip };

struct VariantTraits {
  std::string_view part;
  std::uint16_t eepromSize;
  // CONFIG as the factory leaves it: on the 811E2 EE3-EE0 = 1111 (EEPROM at
  // F800), NOCOP and EEON set; on the A1 ROMON clear, NOSEC, NOCOP, EEON set.
  std::uint8_t defaultConfig;
  bool hasBlockProtect;  // BPROT at 1035 (E series only)
  bool hasPprogBit5;     // ELAT is implemented on E-series PPROG, reads 0 on the A series
  // Where the boot ROM jumps when the first byte it receives is $00.
  std::uint16_t bootEepromEntry;
};

const VariantTraits& traits(Variant variant);

// The EEPROM as the part leaves the factory: 811E2 2 KB at F800-FFFF, A1 512
// bytes at B600-B7FF.
struct EepromWindow {
  std::uint16_t base;
  std::uint16_t size;

  constexpr bool contains(std::uint32_t address) const {
    return address >= base && address < std::uint32_t{base} + size;
  }
};

EepromWindow eepromWindow(Variant variant);

// "e2" and "a1", as the command line names them.
std::string_view variantName(Variant variant);
std::optional<Variant> parseVariant(std::string_view text);

// First address of the EEPROM for a CONFIG value. The 811E2 places its 2 KB at
// $x800-$xFFF with x = EE3-EE0; the A1's 512 bytes sit at B600 always.
std::uint16_t eepromStart(Variant variant, std::uint8_t config);

// CONFIG bits used by the chip model.
namespace config {
inline constexpr std::uint8_t eeon = 0x01;
inline constexpr std::uint8_t nocop = 0x04;
inline constexpr std::uint8_t nosec = 0x08;
}  // namespace config

}  // namespace hc11::chip
