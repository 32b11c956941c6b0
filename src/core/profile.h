// The one record in which the two programs differ. Each program's `main`
// passes its constant; nothing selects or changes it at run time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace hc11 {

struct TargetProfile {
  std::uint16_t windowStart;
  std::uint16_t capacity;
  std::uint16_t windowEnd;
  std::string_view envoyFileName;
  std::vector<std::string_view> vectorNoteLines;
  std::string_view programName;  // as --version prints it
  std::string_view chipName;     // as the usage text names the part
};

// MC68HC811E2: 2 KB of EEPROM at F800-FFFF is the whole program memory, the
// reset and interrupt vectors included.
inline const TargetProfile kavlenProfile{
    0xF800,
    2048,
    0xFFFF,
    "kavlen.BIN",
    {"If program has no vector list and is small enough, a default",
     " pseudovector list will be added, targeted on upper end of RAM."},
    "kavlen",
    "MC68HC811E2"};

// MC68HC11A1: 512 bytes of EEPROM at B600-B7FF.
inline const TargetProfile tormidProfile{0xB600, 512,      0xB7FF,      "tormid.BIN",
                                         {},     "tormid", "MC68HC11A1"};

}  // namespace hc11
