// What the POSIX console writes when stdout is a file or a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>

#include "platform/posix/console_posix.h"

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
