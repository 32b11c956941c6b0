// Keys from stdin: the console's key events, or redirected bytes.
#pragma once

#include <deque>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace hc11 {

class Win32Keyboard : public Keyboard {
 public:
  explicit Win32Keyboard(HANDLE in = GetStdHandle(STD_INPUT_HANDLE));
  std::optional<Key> poll() override;
  bool ended() const override { return ended_ && keys_.empty(); }
  bool isConsole() const override { return console_; }

  // The console input handle to wait on, or nothing when keys do not come
  // from a console (or can come no more).
  HANDLE waitHandle() const { return console_ && !ended_ ? in_ : nullptr; }
  // True when keys come from a pipe, which cannot be waited on: the waiter
  // looks again after a short time instead.
  bool needsLooking() const { return pipe_ && !ended_; }

 private:
  void readConsole();
  void readRedirected();

  HANDLE in_;
  bool console_ = false;
  bool pipe_ = false;
  bool ended_ = false;
  std::deque<Key> keys_;
};

}  // namespace hc11
