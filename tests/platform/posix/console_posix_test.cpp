// What the POSIX console writes when stdout is a file or a pipe.
#include "platform/posix/console_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>

namespace hc11::test {
namespace {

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
std::string terminalOutput(const std::optional<std::string>& term, void (*draw)(PosixConsole&)) {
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

}  // namespace
}  // namespace hc11::test
