// Keys from stdin: the console's key events, or redirected bytes.
#pragma once

#include <deque>
#include <memory>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace hc11 {

class Win32Keyboard : public Keyboard {
 public:
  explicit Win32Keyboard(HANDLE in = GetStdHandle(STD_INPUT_HANDLE));
  ~Win32Keyboard() override;
  Win32Keyboard(const Win32Keyboard&) = delete;
  Win32Keyboard& operator=(const Win32Keyboard&) = delete;

  std::optional<Key> poll() override;
  bool ended() const override { return ended_ && keys_.empty(); }
  bool isConsole() const override { return console_; }

  // What to wait on for the next key (the console input, or the event of
  // the thread that reads a pipe), or nothing when no key can come.
  HANDLE waitHandle() const;
  // True when a key has been read but not yet taken: a wait for keys must
  // not block then.
  bool keyWaiting() const { return !keys_.empty(); }

  // Bytes that a thread of their own reads from a pipe or device.
  struct PipeBytes;

 private:
  void readConsole();
  void readFile();
  void readPipe();

  HANDLE in_;
  bool console_ = false;
  bool ended_ = false;
  std::deque<Key> keys_;
  std::shared_ptr<PipeBytes> pipe_;
  HANDLE reader_ = nullptr;
};

}  // namespace hc11
