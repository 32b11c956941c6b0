// The console's own rules: the line fit, full rows, and what every byte
// looks like on a real terminal.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "support/doubles.h"

namespace hc11::test {
namespace {

TEST(LineFit, ItemThatDoesNotFitStartsANewRow) {
  VirtualScreen s;
  s.print(std::string(70, 'a'));
  s.print("0123456789");  // exactly the 10 cells left
  s.print("x");           // the row is full: a new row
  s.print(std::string(75, 'b'));
  s.print("123456");  // 5 left, 6 needed
  s.endLine();
  EXPECT_EQ(s.lines(), (std::vector<std::string>{std::string(70, 'a') + "0123456789",
                                                 "x" + std::string(75, 'b'), "123456", ""}));
}

// At the boundary: an item exactly as long as what is left of the row stays
// on it, one cell longer moves whole to the next row.
TEST(LineFit, ItemOneCellLongerThanWhatIsLeftMoves) {
  for (int used : {1, 40, 70, 79}) {
    const int left = Console::columns - used;
    VirtualScreen fits;
    fits.print(std::string(static_cast<std::size_t>(used), 'a'));
    fits.print(std::string(static_cast<std::size_t>(left), 'b'));
    EXPECT_EQ(fits.lines(),
              (std::vector<std::string>{std::string(static_cast<std::size_t>(used), 'a') +
                                        std::string(static_cast<std::size_t>(left), 'b')}))
        << used << " used";
    VirtualScreen moves;
    moves.print(std::string(static_cast<std::size_t>(used), 'a'));
    moves.print(std::string(static_cast<std::size_t>(left + 1), 'b'));
    EXPECT_EQ(moves.lines(),
              (std::vector<std::string>{std::string(static_cast<std::size_t>(used), 'a'),
                                        std::string(static_cast<std::size_t>(left + 1), 'b')}))
        << used << " used";
  }
}

TEST(LineFit, FullRowThenLineEndGivesNoEmptyRow) {
  VirtualScreen s;
  s.printLine(std::string(80, '-'));
  s.printLine("next");
  EXPECT_EQ(s.lines(), (std::vector<std::string>{std::string(80, '-'), "next", ""}));
}

TEST(LineFit, LongItemAtColumnOneRunsOn) {
  VirtualScreen s;
  s.print(std::string(85, 'z'));
  EXPECT_EQ(s.lines(), (std::vector<std::string>{std::string(80, 'z'), "zzzzz"}));
  EXPECT_EQ(s.cursorColumn(), 6);
}

TEST(Cp437, EveryByteIsOnePrintableGlyph) {
  for (int b = 0; b < 256; ++b) {
    const std::string g = utf8Glyph(static_cast<unsigned char>(b));
    ASSERT_FALSE(g.empty());
    const char32_t cp = cp437ToUnicode[static_cast<std::size_t>(b)];
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        << "byte " << b << " would be a control code";
    // One UTF-8 sequence: a lead byte and its continuation bytes.
    const auto lead = static_cast<unsigned char>(g[0]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    EXPECT_EQ(g.size(), len) << "byte " << b;
  }
  EXPECT_EQ(utf8Glyph(0x01), "\u263A");
  EXPECT_EQ(utf8Glyph(0x1B), "\u2190") << "ESC shows as an arrow, never as an escape";
  EXPECT_EQ(utf8Glyph(0xB3), "\u2502");
  EXPECT_EQ(asciiStandIn(0x1B), '.');
  EXPECT_EQ(asciiStandIn('A'), 'A');
}

}  // namespace
}  // namespace hc11::test
