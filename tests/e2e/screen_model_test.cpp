/*
 * Feeds raw terminal output to a ScreenModel and checks the cells, lines, cursor and scrollback
 * that result. Colours run through a table of parameterized cases; the other tests cover text
 * controls, positioning, erasing, UTF-8, ignored sequences, scrolling and wrapping. Each test
 * builds its own model, but feeds within a test add up, so later checks depend on the cursor and
 * colours left by earlier ones. Model rows and columns count from 0, those in escape sequences
 * from 1.
 */
#include "support/screen_model.h"

#include <gtest/gtest.h>

namespace hc11::e2e {
namespace {

// The expected colours are PC palette numbers, where red and blue trade places against SGR: 31
// gives 4, 34 gives 1. Bright foregrounds add 8.
struct ColourCase {
  const char* sgr;
  std::uint8_t fg;
  std::uint8_t bg;
};

class SgrColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SgrColourTest, MapsToThePcPalette) {
  const auto& c = GetParam();
  ScreenModel s;
  // The X is needed because a colour shows only in a cell written after it.
  s.feed(std::string("\x1b[") + c.sgr + "mX");
  EXPECT_EQ(s.cell(0, 0).ch, U'X');
  EXPECT_EQ(unsigned{s.cell(0, 0).fg}, unsigned{c.fg}) << c.sgr;
  EXPECT_EQ(unsigned{s.cell(0, 0).bg}, unsigned{c.bg}) << c.sgr;
}

// Bold adds 8 to the foreground in either order (1;34 and 34;1 give 9) but not twice (1;94 stays
// 9). Bright backgrounds fold to the plain ones, so 104 gives 1. An empty parameter counts as 0, a
// reset to 7 on 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, SgrColourTest,
    ::testing::Values(ColourCase{"30", 0, 0}, ColourCase{"31", 4, 0}, ColourCase{"32", 2, 0},
                      ColourCase{"33", 6, 0}, ColourCase{"34", 1, 0}, ColourCase{"35", 5, 0},
                      ColourCase{"36", 3, 0}, ColourCase{"37", 7, 0}, ColourCase{"90", 8, 0},
                      ColourCase{"91", 12, 0}, ColourCase{"93", 14, 0}, ColourCase{"94", 9, 0},
                      ColourCase{"97", 15, 0}, ColourCase{"41", 7, 4}, ColourCase{"44", 7, 1},
                      ColourCase{"46", 7, 3}, ColourCase{"47", 7, 7}, ColourCase{"104", 7, 1},
                      ColourCase{"101", 7, 4}, ColourCase{"1;34", 9, 0}, ColourCase{"34;1", 9, 0},
                      ColourCase{"1;94", 9, 0}, ColourCase{"1;34;22", 1, 0}, ColourCase{"1", 15, 0},
                      ColourCase{"33;44;39", 7, 1}, ColourCase{"33;44;49", 6, 0},
                      ColourCase{"33;44;0", 7, 0}, ColourCase{"33;44;", 7, 0}, ColourCase{"", 7, 0},
                      // Extended colours are skipped with their arguments.
                      ColourCase{"38;5;34;32", 2, 0}, ColourCase{"48;2;1;2;3;41", 7, 4}),
    // Named by the parameter text: "Sgr1_34_22" for ESC [ 1;34;22 m.
    [](const ::testing::TestParamInfo<ColourCase>& p) {
      std::string name = "Sgr";
      for (const char* c = p.param.sgr; *c != '\0'; ++c) name += *c == ';' ? '_' : *c;
      return name == "Sgr" ? std::string("SgrEmpty") : name;
    });

TEST(ScreenModel, TextAndLineControls) {
  ScreenModel s;
  s.feed("hello\r\nworld\rW\n\rab\bc");
  EXPECT_EQ(s.line(0), "hello");
  EXPECT_EQ(s.line(1), "World");
  EXPECT_EQ(s.line(2), "ac");
  EXPECT_EQ(s.cursorRow(), 2);
  EXPECT_EQ(s.cursorCol(), 2);
}

TEST(ScreenModel, CursorPositioningAndErasing) {
  ScreenModel s;
  s.feed("\x1b[3;10HA\x1b[5GB\x1b[HC\x1b[25;80HZ");
  EXPECT_EQ(s.cell(2, 9).ch, U'A');
  EXPECT_EQ(s.cell(2, 4).ch, U'B');
  EXPECT_EQ(s.cell(0, 0).ch, U'C');
  EXPECT_EQ(s.cell(24, 79).ch, U'Z');
  // Out-of-range positions clamp to the screen.
  s.feed("\x1b[99;99HY");
  EXPECT_EQ(s.cell(24, 79).ch, U'Y');

  // The cursor stands on the 4 (column index 4), and the erase includes its cell, leaving 0123.
  s.feed("\x1b[1;1H0123456789\x1b[1;5H\x1b[K");
  EXPECT_EQ(s.line(0), "0123");
  s.feed("\x1b[2J");
  for (const auto& l : s.screenLines()) EXPECT_EQ(l, "");
  // ED 2 leaves the cursor where it was.
  EXPECT_EQ(s.cursorRow(), 0);
  EXPECT_EQ(s.cursorCol(), 4);
}

TEST(ScreenModel, EraseUsesTheCurrentBackground) {
  ScreenModel s;
  s.feed("\x1b[44m\x1b[2J\x1b[41m\x1b[3;1H\x1b[K");
  EXPECT_EQ(unsigned{s.cell(0, 0).bg}, 1u);
  EXPECT_EQ(unsigned{s.cell(2, 79).bg}, 4u);
}

TEST(ScreenModel, Utf8IncludingSequencesSplitAcrossReads) {
  ScreenModel s;
  const std::string text = "\xe2\x95\x94\xe2\x95\x90 \xc3\xa9\xf0\x9f\x99\x82";  // ╔═ é🙂
  s.feed(text.substr(0, 1));
  // The cuts fall after byte 1 and byte 4, so both box characters arrive in two pieces.
  s.feed(text.substr(1, 3));
  s.feed(text.substr(4));
  EXPECT_EQ(s.cell(0, 0).ch, U'\u2554');
  EXPECT_EQ(s.cell(0, 1).ch, U'\u2550');
  EXPECT_EQ(s.cell(0, 3).ch, U'\u00e9');
  EXPECT_EQ(s.cell(0, 4).ch, U'\U0001F642');
  EXPECT_EQ(s.line(0), text);
  s.feed("\r\n\xc3(");  // a lead byte without its continuation
  EXPECT_EQ(s.cell(1, 0).ch, U'\uFFFD');
  EXPECT_EQ(s.cell(1, 1).ch, U'(');
}

TEST(ScreenModel, OtherSequencesAreIgnored) {
  ScreenModel s;
  // The letters a to i show whether a sequence leaks or swallows a neighbour. The literal is split
  // because \x would take a following d or 7 as another hex digit.
  s.feed(
      "a\x1b[?25lb\x1b[?1049hc\x1b]0;title\x07"
      "d\x1b]2;t\x1b\\e\x1b(Bf\x1b"
      "7g\x1b[2 qh\x1b[6ni");
  EXPECT_EQ(s.line(0), "abcdefghi");
}

TEST(ScreenModel, LinesScrollIntoTheScrollback) {
  ScreenModel s(3, 10);
  s.feed("one\r\ntwo\r\nthree\r\nfour\r\nfive");
  EXPECT_EQ(s.scrollback(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(s.screenLines(), (std::vector<std::string>{"three", "four", "five"}));
  s.feed("\x1b[2J\x1b[Hsix");
  // The clear moves the three erased lines into the scrollback: five old lines, then the three
  // screen rows.
  EXPECT_EQ(s.allLines(),
            (std::vector<std::string>{"one", "two", "three", "four", "five", "six", "", ""}));
  EXPECT_TRUE(s.contains("two"));
  EXPECT_FALSE(s.contains("seven"));
}

TEST(ScreenModel, WrapsAtTheRightMarginOnlyWhenMoreTextFollows) {
  ScreenModel s(3, 5);
  s.feed("abcde");
  EXPECT_EQ(s.cursorRow(), 0);
  s.feed("\r\n");
  EXPECT_EQ(s.cursorRow(), 1);  // no blank line from the full row
  s.feed("12345678");
  EXPECT_EQ(s.line(1), "12345");
  EXPECT_EQ(s.line(2), "678");
  // Backspace at the margin steps back instead of wrapping.
  s.feed("\x1b[1;1Habcde\bX");
  EXPECT_EQ(s.line(0), "abcXe");
  EXPECT_EQ(s.cursorRow(), 0);
}

}  // namespace
}  // namespace hc11::e2e
