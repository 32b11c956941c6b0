#include "platform/posix/console_posix.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/cp437.h"
#include "platform/posix/terminal_posix.h"

namespace hc11 {

namespace {

// The PC palette's order (black, blue, green, cyan, red, magenta, brown,
// grey) against ANSI's (black, red, green, yellow, blue, magenta, cyan,
// white).
constexpr int ansiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool localeIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

PosixConsole::PosixConsole(int fd)
    : fd_(fd),
      terminal_(::isatty(fd) != 0),
      sequences_(showsControlSequences(fd)),
      utf8_(localeIsUtf8()),
      glyphs_(utf8_ ? &utf8Glyphs : &asciiStandIns) {}

PosixConsole::~PosixConsole() {
  if (sequences_) buffer_ += terminalReset;
  // Leave the shell's prompt on a line of its own.
  if (terminal_ && cursorColumn() != 1) buffer_ += "\r\n";
  flush();
}

void PosixConsole::flush() {
  std::size_t done = 0;
  while (!broken_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The screen went away (closed, or a pipe with no reader): the run
      // goes on without it.
      broken_ = true;
    }
  }
  buffer_.clear();
}

void PosixConsole::bell() {
  if (terminal_) buffer_ += '\a';
  flush();
}

void PosixConsole::emitCells(std::string_view bytes) {
  // A row's cells at most, three bytes each: gathered here and added to the
  // buffer at once.
  char out[columns * 3 + 1];
  std::size_t n = 0;
  for (char c : bytes) {
    if (n + 4 > sizeof out) {
      buffer_.append(out, n);
      n = 0;
    }
    const Glyph& g = (*glyphs_)[static_cast<unsigned char>(c)];
    std::memcpy(out + n, g.bytes, sizeof g.bytes);
    n += g.size;
  }
  buffer_.append(out, n);
  realColumn_ += static_cast<int>(bytes.size());
  if (buffer_.size() > 4096) flush();
}

void PosixConsole::emitLineEnd() {
  if (terminal_)
    buffer_.append("\r\n", 2);
  else
    buffer_ += '\n';
  realColumn_ = 1;
}

void PosixConsole::emitColour(int fg, int bg) {
  if (!sequences_) return;
  // Normal text (7 on 0) is the terminal's own default colours, so the
  // program looks right on light and dark terminals alike.
  char sgr[] = {'\x1b', '[', '0', 0, 0, 0, 0, 0, 0, 0};
  std::size_t n = 3;
  if (fg != lightGrey) {
    sgr[n++] = ';';
    sgr[n++] = fg >= 8 ? '9' : '3';
    sgr[n++] = static_cast<char>('0' + ansiOrder[fg & 7]);
  }
  if (bg != black) {
    sgr[n++] = ';';
    sgr[n++] = '4';
    sgr[n++] = static_cast<char>('0' + ansiOrder[bg & 7]);
  }
  sgr[n++] = 'm';
  buffer_.append(sgr, n);
}

void PosixConsole::emitClear() {
  if (sequences_) buffer_ += "\x1b[H\x1b[2J";
  realColumn_ = 1;
}

void PosixConsole::emitColumn(int column) {
  if (sequences_) {
    // The column as decimal digits, between "ESC [" and "G".
    char move[16];
    std::size_t n = sizeof move;
    move[--n] = 'G';
    for (unsigned v = static_cast<unsigned>(column); n > 2;) {
      move[--n] = static_cast<char>('0' + v % 10);
      v /= 10;
      if (v == 0) break;
    }
    move[--n] = '[';
    move[--n] = '\x1b';
    buffer_.append(move + n, sizeof move - n);
  } else {
    // Plain output cannot move back; forward moves become blanks.
    for (; realColumn_ < column; ++realColumn_) buffer_ += ' ';
  }
  realColumn_ = column;
}

}  // namespace hc11
