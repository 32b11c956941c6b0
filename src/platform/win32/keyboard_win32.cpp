#include "platform/win32/keyboard_win32.h"

#include <mutex>

#include "platform/win32/key_events.h"

namespace hc11 {

namespace {

static_assert(win32::vk::escape == VK_ESCAPE && win32::vk::f1 == VK_F1 &&
              win32::vk::f10 == VK_F10 && win32::vk::f11 == VK_F11 && win32::vk::f12 == VK_F12 &&
              win32::vk::home == VK_HOME && win32::vk::end == VK_END &&
              win32::vk::pageUp == VK_PRIOR && win32::vk::pageDown == VK_NEXT &&
              win32::vk::left == VK_LEFT && win32::vk::right == VK_RIGHT &&
              win32::vk::up == VK_UP && win32::vk::down == VK_DOWN &&
              win32::vk::insert == VK_INSERT && win32::vk::del == VK_DELETE &&
              win32::vk::shift == VK_SHIFT && win32::vk::control == VK_CONTROL &&
              win32::vk::menu == VK_MENU && win32::vk::pause == VK_PAUSE &&
              win32::vk::capital == VK_CAPITAL);
static_assert(win32::controlKey::leftAlt == LEFT_ALT_PRESSED &&
              win32::controlKey::rightAlt == RIGHT_ALT_PRESSED &&
              win32::controlKey::leftCtrl == LEFT_CTRL_PRESSED &&
              win32::controlKey::rightCtrl == RIGHT_CTRL_PRESSED);

}  // namespace

// Shared by the keyboard and its reader thread, so that either may go first.
struct Win32Keyboard::PipeBytes {
  PipeBytes() : ready(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeBytes() {
    if (ready != nullptr) CloseHandle(ready);
  }
  PipeBytes(const PipeBytes&) = delete;
  PipeBytes& operator=(const PipeBytes&) = delete;

  std::mutex mutex;
  std::deque<char> bytes;
  bool ended = false;
  // Set while a byte waits or the end has come.
  HANDLE ready;
  HANDLE source = nullptr;
};

namespace {

DWORD WINAPI readPipeBytes(void* argument) {
  // The thread owns one reference to the shared state, taken over here.
  std::unique_ptr<std::shared_ptr<Win32Keyboard::PipeBytes>> own(
      static_cast<std::shared_ptr<Win32Keyboard::PipeBytes>*>(argument));
  Win32Keyboard::PipeBytes& shared = **own;
  for (;;) {
    char buffer[256];
    DWORD got = 0;
    const bool ok = ReadFile(shared.source, buffer, sizeof buffer, &got, nullptr) != 0;
    std::lock_guard lock(shared.mutex);
    if (!ok || got == 0) {
      // The writer has gone, or the read was cancelled: no byte comes now.
      shared.ended = true;
      SetEvent(shared.ready);
      return 0;
    }
    shared.bytes.insert(shared.bytes.end(), buffer, buffer + got);
    SetEvent(shared.ready);
  }
}

}  // namespace

Win32Keyboard::Win32Keyboard(HANDLE in) : in_(in) {
  if (in_ == nullptr || in_ == INVALID_HANDLE_VALUE) {
    // No stdin at all: no key can ever come.
    ended_ = true;
    return;
  }
  DWORD mode = 0;
  console_ = GetConsoleMode(in_, &mode) != 0;
  if (console_ || GetFileType(in_) == FILE_TYPE_DISK) return;
  // A pipe or a device may block a read for as long as its writer likes,
  // and cannot be asked how much it holds (PeekNamedPipe fails on the pipes
  // Wine makes of a shell's), so a thread of its own does the reading.
  pipe_ = std::make_shared<PipeBytes>();
  pipe_->source = in_;
  auto* reference = new std::shared_ptr<PipeBytes>(pipe_);
  reader_ = pipe_->ready != nullptr ? CreateThread(nullptr, 0, readPipeBytes, reference, 0, nullptr)
                                    : nullptr;
  if (reader_ == nullptr) {
    delete reference;
    pipe_.reset();
    ended_ = true;
  }
}

Win32Keyboard::~Win32Keyboard() {
  if (reader_ == nullptr) return;
  // A read that still waits for its writer is cancelled where Windows can;
  // otherwise the thread ends with the process, keeping its share of the
  // state alive until then.
  CancelSynchronousIo(reader_);
  WaitForSingleObject(reader_, 100);
  CloseHandle(reader_);
}

HANDLE Win32Keyboard::waitHandle() const {
  if (ended_) return nullptr;
  if (console_) return in_;
  return pipe_ ? pipe_->ready : nullptr;
}

void Win32Keyboard::readConsole() {
  // The handle is signalled while events wait; ReadConsoleInputW then
  // returns at once with what there is. The console makes each key an event
  // of its own as it arrives, Alt being part of the event, so keys read
  // long after they were typed (during the download and the pass, when no
  // wait looks at the keyboard) keep their meaning: ESC pressed and then a
  // letter are two events however close together they were pressed.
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
      const auto key =
          win32::keyFor({e.bKeyDown != 0, e.wVirtualKeyCode, e.wVirtualScanCode,
                         static_cast<char16_t>(e.uChar.UnicodeChar), e.dwControlKeyState});
      if (!key) continue;
      // A key held down comes as one event with a repeat count.
      for (WORD n = 0; n < std::max<WORD>(e.wRepeatCount, 1); ++n) keys_.push_back(*key);
    }
  }
}

void Win32Keyboard::readFile() {
  // Redirected input is taken byte by byte, as on POSIX: an ESC is always a
  // key. A file answers a read at once.
  char bytes[256];
  DWORD got = 0;
  if (ReadFile(in_, bytes, sizeof bytes, &got, nullptr) == 0 || got == 0) {
    ended_ = true;
    return;
  }
  for (DWORD i = 0; i < got; ++i) keys_.push_back(Key(1, bytes[i]));
}

void Win32Keyboard::readPipe() {
  std::lock_guard lock(pipe_->mutex);
  // One byte at a time, so that the event says exactly whether another
  // waits.
  if (!pipe_->bytes.empty()) {
    keys_.push_back(Key(1, pipe_->bytes.front()));
    pipe_->bytes.pop_front();
  }
  if (pipe_->bytes.empty()) {
    if (pipe_->ended)
      ended_ = true;
    else
      ResetEvent(pipe_->ready);
  }
}

std::optional<Key> Win32Keyboard::poll() {
  if (keys_.empty() && !ended_) {
    if (console_)
      readConsole();
    else if (pipe_)
      readPipe();
    else
      readFile();
  }
  if (keys_.empty()) return std::nullopt;
  Key key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

}  // namespace hc11
