// The console's own rules: the line fit, full rows, and what every byte
// looks like on a real terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>

#include "platform/cp437.h"
#include "platform/posix/console_posix.h"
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
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << b << " would be a control code";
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

// What the POSIX console writes when stdout is a pipe.
std::string posixOutput(void (*draw)(PosixConsole&)) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  {
    PosixConsole console(fds[1]);
    draw(console);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return out;
}

TEST(PosixConsole, PipeGetsPlainTextWithoutControlSequences) {
  const char* saved = std::setlocale(LC_CTYPE, nullptr);
  const std::string locale = saved ? saved : "C";
  ::setenv("LC_ALL", "C.UTF-8", 1);
  const std::string out = posixOutput([](PosixConsole& c) {
    c.setColour(brightWhite, blue);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    c.print(all.substr(0, 64));
    c.moveToColumn(70);
    c.print("|");
    c.endLine();
  });
  ::unsetenv("LC_ALL");
  std::setlocale(LC_CTYPE, locale.c_str());
  for (char ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_TRUE(b >= 0x20 || b == '\n') << "control byte " << int(b) << " reached the output";
  }
  // 64 glyphs, blanks up to column 70, the bar, the line end.
  EXPECT_EQ(out.substr(out.size() - 2), "|\n");
  EXPECT_NE(out.find("\u263A\u263B"), std::string::npos);
}

}  // namespace
}  // namespace hc11::test
