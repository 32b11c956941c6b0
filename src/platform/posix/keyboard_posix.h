// Keys from stdin: a terminal in raw mode, or redirected bytes.
#pragma once

#include <deque>

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace hc11 {

class PosixKeyboard : public Keyboard {
 public:
  PosixKeyboard(Clock& clock, bool terminal, int fd = 0);
  std::optional<Key> poll() override;
  bool ended() const override { return ended_ && decoder_.empty() && plain_.empty(); }
  bool isConsole() const override { return terminal_; }
  bool undecided() const override { return decoder_.deadline().has_value(); }

  int fd() const { return ended_ ? -1 : fd_; }
  // The terminal to watch while the program waits for something else, so
  // that keys are taken in, and stamped, when they arrive: -1 for redirected
  // input (whose ESC is always a key) and once input has ended.
  int arrivalFd() const { return terminal_ && !ended_ ? fd_ : -1; }
  // Takes in the bytes that have arrived, without blocking. False when the
  // terminal belongs to another process group (the program runs in the
  // background): it is not read then, since a read would stop the program.
  bool takeArrived();
  // When a lone ESC must be decided, if one is pending.
  std::optional<double> deadline() const { return decoder_.deadline(); }

 private:
  void readAvailable();

  Clock& clock_;
  bool terminal_;
  int fd_;
  bool ended_ = false;
  KeyDecoder decoder_;
  std::deque<char> plain_;
};

}  // namespace hc11
