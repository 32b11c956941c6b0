#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hc11::sim {

// The two parts the installers target. Both boot the same way; they differ in
// where their EEPROM sits and how large it is.
enum class Variant { e2, a1 };

struct EepromWindow {
    std::uint16_t base;
    std::uint16_t size;

    constexpr bool contains(std::uint32_t address) const {
        return address >= base && address < std::uint32_t{base} + size;
    }
};

// 68HC811E2: 2 KB at F800-FFFF; 68HC11A1: 512 bytes at B600-B7FF.
constexpr EepromWindow eepromWindow(Variant v) {
    return v == Variant::e2 ? EepromWindow{0xF800, 2048} : EepromWindow{0xB600, 512};
}

std::string_view variantName(Variant v);
std::optional<Variant> parseVariant(std::string_view text);

}  // namespace hc11::sim
