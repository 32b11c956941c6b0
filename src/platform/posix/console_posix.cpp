#include "platform/posix/console_posix.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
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
  if (sequences_) add(terminalReset);
  // Leave the shell's prompt on a line of its own.
  if (terminal_ && cursorColumn() != 1) add("\r\n");
  flush();
}

void PosixConsole::flush() {
  std::size_t done = 0;
  while (!broken_ && done < pendingSize_) {
    const ssize_t n = ::write(fd_, pending_ + done, pendingSize_ - done);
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
  pendingSize_ = 0;
}

char* PosixConsole::room(std::size_t n) {
  if (pendingSize_ + n > sizeof pending_) flush();
  return pending_ + pendingSize_;
}

void PosixConsole::add(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), sizeof pending_);
    std::memcpy(room(n), text.data(), n);
    pendingSize_ += n;
    text.remove_prefix(n);
  }
}

void PosixConsole::bell() {
  if (terminal_) add("\a");
  flush();
}

void PosixConsole::emitCells(std::string_view bytes) {
  // Each glyph's record is copied whole, four bytes, straight into the
  // buffer; the end moves on by the glyph's own length.
  constexpr std::size_t perPass = 256;
  for (std::size_t at = 0; at < bytes.size(); at += perPass) {
    const std::string_view part = bytes.substr(at, perPass);
    char* out = room(part.size() * sizeof(Glyph::bytes));
    char* const start = out;
    for (char c : part) {
      const Glyph& g = (*glyphs_)[static_cast<unsigned char>(c)];
      std::memcpy(out, g.bytes, sizeof g.bytes);
      out += g.size;
    }
    pendingSize_ += static_cast<std::size_t>(out - start);
  }
  realColumn_ += static_cast<int>(bytes.size());
  if (pendingSize_ > flushAt) flush();
}

void PosixConsole::emitLineEnd() {
  add(terminal_ ? std::string_view("\r\n") : std::string_view("\n"));
  realColumn_ = 1;
}

void PosixConsole::emitColour(int fg, int bg) {
  if (!sequences_) return;
  // Normal text (7 on 0) is the terminal's own default colours, so the
  // program looks right on light and dark terminals alike.
  char* const start = room(sizeof "\x1b[0;9x;4xm");
  char* out = start;
  *out++ = '\x1b';
  *out++ = '[';
  *out++ = '0';
  if (fg != lightGrey) {
    *out++ = ';';
    *out++ = fg >= 8 ? '9' : '3';
    *out++ = static_cast<char>('0' + ansiOrder[fg & 7]);
  }
  if (bg != black) {
    *out++ = ';';
    *out++ = '4';
    *out++ = static_cast<char>('0' + ansiOrder[bg & 7]);
  }
  *out++ = 'm';
  pendingSize_ += static_cast<std::size_t>(out - start);
}

void PosixConsole::emitClear() {
  if (sequences_) add("\x1b[H\x1b[2J");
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
    add(std::string_view(move + n, sizeof move - n));
  } else {
    // Plain output cannot move back; forward moves become blanks.
    for (; realColumn_ < column; ++realColumn_) add(" ");
  }
  realColumn_ = column;
}

}  // namespace hc11
