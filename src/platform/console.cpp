#include "platform/platform.h"

namespace hc11 {

void Console::print(std::string_view item) {
  if (item.empty()) return;
  // Line fit: an item that would not fit in what is left of the row starts a
  // new row, unless the cursor already stands at column 1.
  int left = columns + 1 - column_;
  if (left > 0 && item.size() <= static_cast<std::size_t>(left)) {
    // It fits where the cursor stands: the common case, one cell or a few.
    emitCells(item);
    column_ += static_cast<int>(item.size());
    return;
  }
  if (column_ > 1) endLine();
  while (!item.empty()) {
    if (column_ > columns) {
      // The row is full: the next cell goes to the start of the next row.
      emitLineEnd();
      column_ = 1;
    }
    std::size_t room = static_cast<std::size_t>(columns + 1 - column_);
    std::string_view part = item.substr(0, room);
    emitCells(part);
    column_ += static_cast<int>(part.size());
    item.remove_prefix(part.size());
  }
}

void Console::endLine() {
  // After a full row the cursor waits at its end, so the line end only moves
  // to the next row: a text of exactly 80 cells gives no empty row after it.
  emitLineEnd();
  column_ = 1;
}

void Console::setColour(int fg) { setColour(fg, background_); }

void Console::setColour(int fg, int bg) {
  foreground_ = fg & 15;
  background_ = bg & 7;
  emitColour(foreground_, background_);
}

void Console::clear() {
  emitClear();
  column_ = 1;
}

void Console::moveToColumn(int column) {
  if (column < 1) column = 1;
  if (column > columns) column = columns;
  emitColumn(column);
  column_ = column;
}

}  // namespace hc11
