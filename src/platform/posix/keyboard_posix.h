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
