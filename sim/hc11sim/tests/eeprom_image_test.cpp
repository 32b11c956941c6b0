/*
 * Checks loadEepromImage() on raw dumps, on S-record files and on files it has to refuse. The
 * function returns an error text or nothing, so ASSERT_FALSE on its result means the image was
 * loaded.
 */
#include "hc11sim/eeprom_image.h"

#include <gtest/gtest.h>

#include <string>

namespace hc11::sim {
namespace {

// The windows reach to FFFF and B7FF; a cell's index is its address less the base.
const chip::EepromWindow e2{0xF800, 2048};
const chip::EepromWindow a1{0xB600, 512};

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(EepromImage, ADumpOfTheWindowsSizeIsTakenAsItIs) {
  std::vector<std::uint8_t> dump(512);
  for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>(i * 3);
  EepromImage image;
  ASSERT_FALSE(loadEepromImage(dump, a1, image));
  EXPECT_EQ(image.cells, dump);
  EXPECT_FALSE(image.fromSRecords);
}

// FFFE lands in cell FFFE - F800 = 7FE. The checksum is the complement of the low byte of the sum:
// 05 + F8 + 00 + 86 + 01 = 184, and 84 inverted is 7B.
TEST(EepromImage, SRecordsArePlacedByAddressOverErasedCells) {
  // S0 header, 2 bytes at F800, 2 at FFFE (a gap between), S9.
  EepromImage image;
  ASSERT_FALSE(loadEepromImage(bytesOf("S00600004844521B\r\n"
                                       "S105F80086017B\r\n"
                                       "S105FFFEF80005\r\n"
                                       "S903F80004\r\n"),
                               e2, image));
  ASSERT_EQ(image.cells.size(), 2048u);
  EXPECT_EQ(image.cells[0], 0x86);
  EXPECT_EQ(image.cells[1], 0x01);
  EXPECT_EQ(image.cells[2], 0xFF);
  EXPECT_EQ(image.cells[0x7FE], 0xF8);
  EXPECT_EQ(image.cells[0x7FF], 0x00);
  EXPECT_TRUE(image.fromSRecords);
  // The installers would put FFFE's bytes right after F801: the user hears of it.
  ASSERT_EQ(image.notes.size(), 2u);
  EXPECT_NE(image.notes[1].find("not one block from F800 (nothing at F802)"), std::string::npos)
      << image.notes[1];
}

TEST(EepromImage, OneBlockFromTheStartNeedsNoWarning) {
  EepromImage image;
  ASSERT_FALSE(loadEepromImage(bytesOf("S105B6008601BD\nS9030000FC\n"), a1, image));
  ASSERT_EQ(image.notes.size(), 1u);  // the start address only
  EXPECT_EQ(image.cells[0], 0x86);
}

struct BadCase {
  const char* name;
  std::string file;
  std::string error;  // a part of the message
};

class EepromImageErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(EepromImageErrors, AreNamedWithTheLine) {
  EepromImage image;
  const auto error = loadEepromImage(bytesOf(GetParam().file), e2, image);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(GetParam().error), std::string::npos) << *error;
}

// Apart from its one fault a case should be sound, or another message may come first. In
// acrossTheTop the second of two bytes at FFFF wraps to 0000 while the checksum 97 is right; in
// countShort the count promises six bytes and five follow. The hundred zero bytes are neither
// S-records nor a dump of 2048.
INSTANTIATE_TEST_SUITE_P(
    Files, EepromImageErrors,
    ::testing::Values(
        BadCase{"checksum", "S105F80086017A\r\n", "line 1: checksum"},
        BadCase{"belowTheWindow", "S1050100860172\r\n", "line 1: data at 0100-0101 lies outside"},
        BadCase{"acrossTheTop", "S105F80086017B\r\nS105FFFFAABB97\r\n",
                "line 2: data at FFFF-0000"},
        BadCase{"countShort", "S106F8008601FB\r\n", "line 1: malformed"},
        BadCase{"notHex", "S105F80086G1FB\r\n", "line 1: malformed"},
        BadCase{"secondLineNotARecord", "S105F80086017B\r\nhello\r\n", "line 2: not an S-record"},
        BadCase{"binaryOfTheWrongSize", std::string(100, '\0'), "is 2048 bytes"}),
    [](const ::testing::TestParamInfo<BadCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hc11::sim
