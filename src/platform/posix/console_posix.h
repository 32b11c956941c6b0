// The console on a POSIX terminal (or a file or pipe): CP437 glyphs in UTF-8,
// colours and cursor moves as ANSI sequences only when stdout is a terminal
// that shows them (TERM set and not "dumb").
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace hc11 {

class PosixConsole : public Console {
 public:
  explicit PosixConsole(int fd = 1);
  ~PosixConsole() override;

  // Sends what is buffered to the terminal.
  void flush();
  // True while output is buffered and not yet sent.
  bool hasPending() const { return pendingSize_ != 0; }
  // Rings the terminal's bell.
  void bell();
  bool isTerminal() const { return terminal_; }

 protected:
  void emitCells(std::string_view bytes) override;
  void emitLineEnd() override;
  void emitColour(int foreground, int background) override;
  void emitClear() override;
  void emitColumn(int column) override;

 private:
  int fd_;
  bool terminal_;
  bool sequences_;  // colours, clearing and cursor moves are sent
  bool utf8_;
  const std::array<Glyph, 256>* glyphs_;  // what each byte looks like here
  bool broken_ = false;
  int realColumn_ = 1;  // where the real cursor is, for plain output
  // Output not yet sent: sent once more than flushAt bytes of it wait after
  // drawn cells, and whenever the program is about to wait. What is not a
  // cell is a few bytes at a time, so the buffer's spare room takes it.
  static constexpr std::size_t flushAt = 4096;
  char pending_[2 * flushAt];
  std::size_t pendingSize_ = 0;

  // Where `n` more bytes go; sends what waits first when they would not fit.
  char* room(std::size_t n);
  void add(std::string_view text);
};

}  // namespace hc11
