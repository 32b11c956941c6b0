// The error table: the text for each error code the platform reports.
#pragma once

#include <array>
#include <string>

#include "platform/platform.h"

namespace hc11 {

// Fills entries 1 to 76 of the error table, entry 1 first; entries the
// system has no words for hold "-".
void loadErrorTexts(std::array<std::string, 77>& table);

// The entry for `code`, or a plain "error N" for a code outside 1 to 76.
std::string errorTextFor(const std::array<std::string, 77>& table, ErrorCode code);

}  // namespace hc11
