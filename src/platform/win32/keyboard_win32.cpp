#include "platform/win32/keyboard_win32.h"

#include "platform/win32/key_events.h"

namespace hc11 {

namespace {

static_assert(win32::vk::escape == VK_ESCAPE && win32::vk::f1 == VK_F1 && win32::vk::f10 == VK_F10 &&
              win32::vk::f11 == VK_F11 && win32::vk::f12 == VK_F12 && win32::vk::home == VK_HOME &&
              win32::vk::end == VK_END && win32::vk::pageUp == VK_PRIOR &&
              win32::vk::pageDown == VK_NEXT && win32::vk::left == VK_LEFT &&
              win32::vk::right == VK_RIGHT && win32::vk::up == VK_UP && win32::vk::down == VK_DOWN &&
              win32::vk::insert == VK_INSERT && win32::vk::del == VK_DELETE &&
              win32::vk::shift == VK_SHIFT && win32::vk::control == VK_CONTROL &&
              win32::vk::menu == VK_MENU);

}  // namespace

Win32Keyboard::Win32Keyboard(HANDLE in) : in_(in) {
  if (in_ == nullptr || in_ == INVALID_HANDLE_VALUE) {
    // No stdin at all: no key can ever come.
    ended_ = true;
    return;
  }
  DWORD mode = 0;
  console_ = GetConsoleMode(in_, &mode) != 0;
  pipe_ = !console_ && GetFileType(in_) == FILE_TYPE_PIPE;
}

void Win32Keyboard::readConsole() {
  // The handle is signalled while events wait; ReadConsoleInputW then
  // returns at once with what there is.
  while (!ended_ && WaitForSingleObject(in_, 0) == WAIT_OBJECT_0) {
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (ReadConsoleInputW(in_, records, 64, &got) == 0) {
      ended_ = true;  // the console has gone
      return;
    }
    if (got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& e = records[i].Event.KeyEvent;
      const auto key = win32::keyFor({e.bKeyDown != 0, e.wVirtualKeyCode, e.wVirtualScanCode,
                                      static_cast<char16_t>(e.uChar.UnicodeChar)});
      if (!key) continue;
      // A key held down comes as one event with a repeat count.
      for (WORD n = 0; n < std::max<WORD>(e.wRepeatCount, 1); ++n) keys_.push_back(*key);
    }
  }
}

void Win32Keyboard::readRedirected() {
  // Redirected input is taken byte by byte, as on POSIX: an ESC is always a
  // key. A read happens only when it cannot block: a pipe is asked first
  // how much it holds; a file or device answers at once.
  while (!ended_) {
    DWORD wanted = 256;
    if (pipe_) {
      DWORD available = 0;
      if (PeekNamedPipe(in_, nullptr, 0, nullptr, &available, nullptr) == 0) {
        ended_ = true;  // the writer has gone: the end of the input
        return;
      }
      if (available == 0) return;
      wanted = std::min<DWORD>(available, wanted);
    }
    char bytes[256];
    DWORD got = 0;
    if (ReadFile(in_, bytes, wanted, &got, nullptr) == 0 || got == 0) {
      ended_ = true;
      return;
    }
    for (DWORD i = 0; i < got; ++i) keys_.push_back(Key(1, bytes[i]));
    if (got < wanted || !pipe_) return;
  }
}

std::optional<Key> Win32Keyboard::poll() {
  if (keys_.empty()) {
    if (console_)
      readConsole();
    else
      readRedirected();
  }
  if (keys_.empty()) return std::nullopt;
  Key key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

}  // namespace hc11
