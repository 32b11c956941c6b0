#include "platform/win32/console_win32.h"

#include "platform/cp437.h"

namespace hc11 {

namespace {

// The console's attribute bits are the PC's text attribute: blue 1, green
// 2, red 4, bright 8 for the foreground, the same shifted by 4 for the
// background, so a palette number is its own attribute.
WORD attributeFor(int fg, int bg, WORD original) {
  // Normal text (7 on 0) is the console's own colours, so that a console set
  // up with other colours looks as its owner chose.
  if (fg == lightGrey && bg == black) return original;
  return static_cast<WORD>((fg & 15) | ((bg & 7) << 4));
}

constexpr std::size_t flushAt = 4096;

}  // namespace

Win32Console::Win32Console(HANDLE out) : out_(out) {
  DWORD mode = 0;
  console_ = out_ != nullptr && out_ != INVALID_HANDLE_VALUE && GetConsoleMode(out_, &mode) != 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console_ && GetConsoleScreenBufferInfo(out_, &info) != 0)
    originalAttributes_ = static_cast<WORD>(info.wAttributes & 0xFF);
  if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE) broken_ = true;
}

Win32Console::~Win32Console() {
  if (console_) {
    flush();
    SetConsoleTextAttribute(out_, originalAttributes_);
    // Leave the prompt of the command shell on a line of its own.
    if (realColumn_ != 1) emitLineEnd();
  }
  flush();
}

void Win32Console::flush() {
  if (console_) {
    std::size_t done = 0;
    while (!broken_ && done < text_.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text_.size() - done, 8192));
      if (WriteConsoleW(out_, text_.data() + done, chunk, &written, nullptr) == 0 || written == 0) {
        // The console went away: the run goes on without it.
        broken_ = true;
      }
      done += written;
    }
    text_.clear();
  } else {
    writePlain(bytes_);
    bytes_.clear();
  }
}

void Win32Console::writePlain(const std::string& bytes) {
  std::size_t done = 0;
  while (!broken_ && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 65536));
    if (WriteFile(out_, bytes.data() + done, chunk, &written, nullptr) == 0 || written == 0) {
      // A closed pipe or a full disk: the run goes on without the screen.
      broken_ = true;
    }
    done += written;
  }
}

void Win32Console::emitCells(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (console_) {
      // Code page 437 lies wholly in the Basic Multilingual Plane: one
      // UTF-16 unit per cell.
      text_ += static_cast<wchar_t>(cp437ToUnicode[byte]);
    } else {
      bytes_ += utf8Glyph(byte);
    }
  }
  realColumn_ += static_cast<int>(bytes.size());
  if (text_.size() > flushAt || bytes_.size() > flushAt) flush();
}

void Win32Console::emitLineEnd() {
  if (!console_) {
    bytes_ += '\n';
    realColumn_ = 1;
    return;
  }
  if (realColumn_ > 1) {
    // A console as wide as the row has already moved to the next row after
    // its last cell; a line end then would leave an empty row.
    flush();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info) != 0 && info.dwCursorPosition.X == 0) {
      realColumn_ = 1;
      return;
    }
  }
  text_ += L"\r\n";
  realColumn_ = 1;
}

void Win32Console::emitColour(int fg, int bg) {
  if (!console_) return;
  flush();
  SetConsoleTextAttribute(out_, attributeFor(fg, bg, originalAttributes_));
}

void Win32Console::emitClear() {
  realColumn_ = 1;
  if (!console_) return;
  flush();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out_, &info) == 0) return;
  // As CLS does: the whole buffer blank in the current colours, the cursor
  // at its top left corner.
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD origin{0, 0};
  DWORD done = 0;
  FillConsoleOutputCharacterW(out_, L' ', cells, origin, &done);
  FillConsoleOutputAttribute(out_, info.wAttributes, cells, origin, &done);
  SetConsoleCursorPosition(out_, origin);
}

void Win32Console::emitColumn(int column) {
  if (console_) {
    flush();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info) != 0) {
      const COORD to{static_cast<SHORT>(column - 1), info.dwCursorPosition.Y};
      SetConsoleCursorPosition(out_, to);
    }
  } else {
    // Plain output cannot move back; forward moves become blanks.
    for (; realColumn_ < column; ++realColumn_) bytes_ += ' ';
  }
  realColumn_ = column;
}

}  // namespace hc11
