#include "hc11sim/variant.h"

namespace hc11::sim {

std::string_view variantName(Variant v) {
    return v == Variant::e2 ? "e2" : "a1";
}

std::optional<Variant> parseVariant(std::string_view text) {
    if (text == "e2") return Variant::e2;
    if (text == "a1") return Variant::a1;
    return std::nullopt;
}

}  // namespace hc11::sim
