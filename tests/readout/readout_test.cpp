// The readout row: addresses, the highlight, the gap after the eighth byte
// and the character column.
#include "readout/readout.h"

#include <gtest/gtest.h>

#include "support/doubles.h"

namespace hc11::test {
namespace {

// Feeds sent bytes and their echoes to the readout one at a time and checks the text, colours and
// row state that result. The state and the screen live together here because a row builds up over
// successive calls: address, position and pending characters carry over from one byte to the next.
// The sixteenth byte completes a row by itself, while a shorter one needs finishReadoutRow.
struct Readout {
  RunState state{kavlenProfile};
  VirtualScreen screen;
  void show(std::uint8_t sent, std::string echo) {
    state.sentByte = sent;
    state.echoText = std::move(echo);
    showReadoutByte(state, screen);
  }
};

// The third byte is sent as 6C but echoed as 6D, and both the hex and the character column show
// the echo.
TEST(Readout, WorkedExampleRow) {
  Readout r;
  r.state.rowAddress = 0xF800;
  const std::string sent = "\x48\x65\x6C\x6C\x6F\x0D\x0A\x07\x09\x1C\x20\x41\x42\x43\x44\x45";
  for (std::size_t i = 0; i < sent.size(); ++i)
    r.show(static_cast<std::uint8_t>(sent[i]), i == 2 ? "\x6D" : sent.substr(i, 1));
  EXPECT_EQ(r.screen.lines()[0],
            " F800:  48 65 6D 6C 6F 0D 0A 07  09 1C 20 41 42 43 44 45  Hemlo      ABCDE");
  for (int col = 1; col <= 74; ++col) {
    // Cell columns count from 1 and the first byte starts at 9 with three cells each, so the third
    // covers 9 + 2 * 3 = 15 to 17, its trailing blank included.
    const bool lit = col >= 15 && col <= 17;
    EXPECT_EQ(r.screen.cell(0, col).fg, lit ? brightWhite : lightGrey) << col;
    EXPECT_EQ(r.screen.cell(0, col).bg, lit ? blue : black) << col;
  }
  // The full row moves the address on by 16 and resets the position, which counts from 1.
  EXPECT_EQ(r.state.rowAddress, 0xF810);
  EXPECT_EQ(r.state.rowPosition, 1);
  EXPECT_TRUE(r.state.rowText.empty());
}

// Only the eighth echo differs; its digits are in columns 30 and 31.
TEST(Readout, GapAfterTheEighthByteIsNeverHighlighted) {
  Readout r;
  for (int i = 0; i < 8; ++i) r.show(1, i == 7 ? "\x02" : "\x01");
  EXPECT_EQ(r.screen.cell(0, 30).bg, blue);
  EXPECT_EQ(r.screen.cell(0, 32).bg, blue) << "the byte's own blank is highlighted";
  EXPECT_EQ(r.screen.cell(0, 33).bg, black) << "the extra blank is not";
}

TEST(Readout, AddressesPrintAsTheirLastFourDigits) {
  for (const auto& [address, text] :
       std::vector<std::pair<std::int32_t, std::string>>{{0, " 0000:  "},
                                                         {0xF0, " 00F0:  "},
                                                         {0xFFF0, " FFF0:  "},
                                                         {0x10000, " 0000:  "},
                                                         {0x103B0, " 03B0:  "}}) {
    // A fresh readout for each case, because the address is printed when a row begins.
    Readout r;
    r.state.rowAddress = address;
    // The length is given because a plain "\0" literal would make an empty echo.
    r.show(0, std::string(1, '\0'));
    EXPECT_EQ(r.screen.lines()[0].substr(0, 8), text);
  }
}

TEST(Readout, ShortRowLinesUpItsCharacterColumn) {
  Readout r;
  r.show('A', "A");
  r.show('B', "B");
  finishReadoutRow(r.state, r.screen);
  // The address takes 8 cells and the two bytes 5, so 45 blanks bring the characters to offset 58,
  // where a full row has them.
  EXPECT_EQ(r.screen.lines()[0], " 0000:  41 42" + std::string(45, ' ') + "AB");
  EXPECT_EQ(r.screen.cursorRow(), 1u);
}

TEST(Readout, LongEchoesRunTheCharacterColumnOntoTheNextRow) {
  Readout r;
  for (int i = 0; i < 16; ++i) r.show('a', "ab");  // every echo two bytes
  const auto lines = r.screen.lines();
  // The 32 echoed characters split into 22 and 10, and the finished row leaves the cursor on a
  // third, empty line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(58), "ababababababababababab") << "22 cells up to column 80";
  EXPECT_EQ(lines[0].size(), 80u);
  EXPECT_EQ(lines[1], "ababababab");
  EXPECT_EQ(r.screen.cell(0, 9).bg, blue) << "a longer echo always differs";
}

TEST(Readout, EveryByteTakesOneCellInTheCharacterColumn) {
  Readout r;
  for (int b = 0; b < 16; ++b)
    r.show(static_cast<std::uint8_t>(b), std::string(1, static_cast<char>(b)));
  // Sixteen bytes fill the row, so the character column is already printed here.
  const std::string column = r.screen.lines()[0].substr(58);
  // 07, 09-0D show as blanks; 08 and the rest show as themselves.
  EXPECT_EQ(column, std::string("\0\x01\x02\x03\x04\x05\x06 \x08     \x0E\x0F", 16));
}

}  // namespace
}  // namespace hc11::test
