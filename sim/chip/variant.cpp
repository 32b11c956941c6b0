/*
 * Maps the two chip variants to their fixed data, their command-line names and the place of their
 * EEPROM.
 */
#include "chip/variant.h"

namespace hc11::chip {

const VariantTraits& traits(Variant variant) {
  static constexpr VariantTraits e2{"MC68HC811E2", 2048, 0xFF, true, true, 0xF800};
  static constexpr VariantTraits a1{"MC68HC11A1", 512, 0x0D, false, false, 0xB600};
  return variant == Variant::e2 ? e2 : a1;
}

std::uint16_t eepromStart(Variant variant, std::uint8_t configValue) {
  if (variant == Variant::a1) return 0xB600;
  // The upper four CONFIG bits pick the 4 KB page and the EEPROM fills its upper half: FF gives
  // F800, 2F gives 2800.
  return static_cast<std::uint16_t>((configValue >> 4) << 12 | 0x0800);
}

EepromWindow eepromWindow(Variant variant) {
  return {eepromStart(variant, traits(variant).defaultConfig), traits(variant).eepromSize};
}

std::string_view variantName(Variant variant) { return variant == Variant::e2 ? "e2" : "a1"; }

std::optional<Variant> parseVariant(std::string_view text) {
  if (text == "e2") return Variant::e2;
  if (text == "a1") return Variant::a1;
  return std::nullopt;
}

}  // namespace hc11::chip
