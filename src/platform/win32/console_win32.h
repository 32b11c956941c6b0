// The console on Windows: a console window gets UTF-16 text, colours and
// cursor moves through the console API; a file or pipe gets the same UTF-8
// text as on POSIX, without colours.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace hc11 {

class Win32Console : public Console {
 public:
  explicit Win32Console(HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE));
  ~Win32Console() override;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  // Sends what is buffered to the screen.
  void flush();
  // True when stdout is a console window (GetConsoleMode succeeds).
  bool isConsole() const { return console_; }
  // The colours the console had at the start.
  WORD originalAttributes() const { return originalAttributes_; }

 protected:
  void emitCells(std::string_view bytes) override;
  void emitLineEnd() override;
  void emitColour(int foreground, int background) override;
  void emitClear() override;
  void emitColumn(int column) override;

 private:
  void writePlain(const std::string& bytes);

  HANDLE out_;
  bool console_ = false;
  bool broken_ = false;
  WORD originalAttributes_ = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  int realColumn_ = 1;  // where the real cursor is, after what is buffered
  std::wstring text_;   // console: UTF-16 text not yet written
  std::string bytes_;   // file or pipe: UTF-8 not yet written
};

}  // namespace hc11
