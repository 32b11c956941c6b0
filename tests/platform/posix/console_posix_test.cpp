// What the POSIX console writes when stdout is a file or a pipe.
#include "platform/posix/console_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/cp437.h"

namespace hc11::test {
namespace {

// What the POSIX console writes when stdout is a pipe.
std::string posixOutput(const std::function<void(PosixConsole&)>& draw) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  {
    PosixConsole console(fds[1]);
    draw(console);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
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

// What the POSIX console writes to a terminal (a pseudo-terminal's slave)
// whose TERM is `term` (nothing: unset).
std::string terminalOutput(const std::optional<std::string>& term,
                           const std::function<void(PosixConsole&)>& draw) {
  const char* old = std::getenv("TERM");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  if (term)
    ::setenv("TERM", term->c_str(), 1);
  else
    ::unsetenv("TERM");
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(slave, 0);
  {
    PosixConsole console(slave);
    draw(console);
  }
  std::string out;
  char buf[4096];
  for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, out.empty() ? 1000 : 20) > 0;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(slave);
  ::close(master);
  if (saved)
    ::setenv("TERM", saved->c_str(), 1);
  else
    ::unsetenv("TERM");
  return out;
}

TEST(PosixConsole, ATerminalThatCannotShowSequencesGetsNone) {
  const auto draw = [](PosixConsole& c) {
    c.clear();
    c.setColour(brightWhite, blue);
    c.print("cell");
    c.setColour(lightGrey, black);
    c.moveToColumn(20);
    c.print("|");
    c.endLine();
    c.setColour(yellow);
    c.print("warning");
  };
  // Without the sequences, the text is what a pipe gets.
  const std::string plain = posixOutput(draw);
  const auto withoutReturns = [](std::string text) {
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
  };
  const struct {
    const char* name;
    std::optional<std::string> term;
    bool sequences;
  } cases[] = {
      {"TERM=dumb", "dumb", false},  {"TERM unset", std::nullopt, false}, {"TERM empty", "", false},
      {"TERM=xterm", "xterm", true}, {"TERM=linux", "linux", true},
  };
  for (const auto& c : cases) {
    const std::string out = terminalOutput(c.term, draw);
    EXPECT_EQ(out.find('\x1b') != std::string::npos, c.sequences) << c.name << ": " << out;
    if (!c.sequences) {
      EXPECT_EQ(withoutReturns(out), withoutReturns(plain)) << c.name;
    }
    // The shell's prompt starts on a line of its own either way.
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n") << c.name;
  }
}

// What a pipe gets for every byte value under the locale `ctype`.
std::string everyByteThroughAPipe(const char* ctype) {
  const char* saved = std::setlocale(LC_CTYPE, nullptr);
  const std::string locale = saved ? saved : "C";
  ::setenv("LC_ALL", ctype, 1);
  const std::string out = posixOutput([](PosixConsole& c) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    c.print(all);
  });
  ::unsetenv("LC_ALL");
  std::setlocale(LC_CTYPE, locale.c_str());
  return out;
}

// The code points of UTF-8 text of one- to three-byte sequences.
std::u32string decodeUtf8(const std::string& text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    char32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    points += cp;
    i += len;
  }
  return points;
}

TEST(PosixConsole, EveryByteIsItsCodePage437GlyphInUtf8) {
  std::string out = everyByteThroughAPipe("C.UTF-8");
  // 256 cells fill three rows and 16 cells of a fourth.
  EXPECT_EQ(std::erase(out, '\n'), 3u);
  const std::u32string expected(cp437ToUnicode.begin(), cp437ToUnicode.end());
  EXPECT_EQ(decodeUtf8(out), expected);
}

TEST(PosixConsole, WithoutUtf8EveryByteIsPrintableAsciiOrADot) {
  std::string out = everyByteThroughAPipe("C");
  EXPECT_EQ(std::erase(out, '\n'), 3u);
  ASSERT_EQ(out.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const char expected = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    EXPECT_EQ(out[static_cast<std::size_t>(b)], expected) << "byte " << b;
  }
}

// The PC palette as ANSI sequences: normal text (7 on 0) is the terminal's
// default, 8 to 15 the bright foregrounds, and the sequence always resets
// first, so a background set earlier never stays.
TEST(PosixConsole, ColoursAndColumnMovesAreTheirAnsiSequences) {
  const struct {
    int fg, bg;
    const char* sequence;
  } colours[] = {
      {lightGrey, black, "\x1b[0m"},       {brightWhite, blue, "\x1b[0;97;44m"},
      {yellow, black, "\x1b[0;93m"},       {lightGreen, green, "\x1b[0;92;42m"},
      {black, lightGrey, "\x1b[0;30;47m"}, {lightGrey, red, "\x1b[0;41m"},
      {red, black, "\x1b[0;31m"},          {blue, brown, "\x1b[0;34;43m"},
      {darkGrey, cyan, "\x1b[0;90;46m"},   {lightCyan, magenta, "\x1b[0;96;45m"},
  };
  for (const auto& c : colours) {
    const std::string out =
        terminalOutput("xterm", [&](PosixConsole& con) { con.setColour(c.fg, c.bg); });
    // What the console's end adds: the reset of the colours.
    EXPECT_EQ(out, std::string(c.sequence) + "\x1b[0m") << c.fg << " on " << c.bg;
  }
  const struct {
    int column;
    const char* sequence;
  } moves[] = {
      {1, "\x1b[1G"}, {9, "\x1b[9G"}, {10, "\x1b[10G"}, {59, "\x1b[59G"}, {80, "\x1b[80G"}};
  for (const auto& m : moves) {
    const std::string out =
        terminalOutput("xterm", [&](PosixConsole& con) { con.moveToColumn(m.column); });
    EXPECT_TRUE(out.starts_with(std::string(m.sequence) + "\x1b[0m"))
        << "column " << m.column << ": " << out;
  }
}

}  // namespace
}  // namespace hc11::test
