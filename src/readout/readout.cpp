#include "readout/readout.h"

#include <algorithm>
#include <string_view>

namespace hc11 {

namespace {

constexpr int characterColumn = 59;
constexpr char hexDigits[] = "0123456789ABCDEF";

// Bell, tab to carriage return and the file/group/record/unit separators
// and the blank show as a blank in the character column.
bool shownAsBlank(unsigned char c) { return c == 7 || (c >= 9 && c <= 13) || (c >= 28 && c <= 32); }

}  // namespace

// The texts are formed in place, without a string per cell: the readout
// draws every byte of a transfer.
void showReadoutByte(RunState& state, Console& con) {
  if (state.rowPosition == 1) {
    // " hhhh:  ", the last four digits of the address: only its low 16 bits
    // show, with leading zeros.
    const auto address = static_cast<unsigned long long>(state.rowAddress);
    const char head[] = {' ',
                         hexDigits[(address >> 12) & 15],
                         hexDigits[(address >> 8) & 15],
                         hexDigits[(address >> 4) & 15],
                         hexDigits[address & 15],
                         ':',
                         ' ',
                         ' '};
    con.print(std::string_view(head, sizeof head));
    state.rowAddress += 16;
  }
  // Two digits of the first echoed byte and the blank after them.
  const auto first = static_cast<unsigned char>(state.echoText.at(0));
  const char cell[] = {hexDigits[first >> 4], hexDigits[first & 15], ' '};
  const bool differs = state.echoText.size() != 1 || first != state.sentByte;
  if (differs) con.setColour(brightWhite, blue);
  con.print(std::string_view(cell, sizeof cell));
  con.setColour(lightGrey, black);
  if (state.rowPosition == 8) con.print(" ");
  ++state.rowPosition;
  state.rowText += state.echoText;
  if (state.rowPosition > 16) finishReadoutRow(state, con);
}

void finishReadoutRow(RunState& state, Console& con) {
  con.moveToColumn(characterColumn);
  // Every character is an item of its own, so a column longer than the 22
  // cells left runs on to the next row instead of jumping there whole. Items
  // that end no later than the row does land in the same cells, so the
  // characters go out in such pieces.
  std::string_view text = state.rowText;
  char piece[Console::columns];
  while (!text.empty()) {
    const int left = Console::columns + 1 - con.cursorColumn();
    const std::size_t room = left > 0 ? static_cast<std::size_t>(left) : Console::columns;
    const std::size_t n = std::min(text.size(), room);
    for (std::size_t i = 0; i < n; ++i) {
      const char c = text[i];
      piece[i] = shownAsBlank(static_cast<unsigned char>(c)) ? ' ' : c;
    }
    con.print(std::string_view(piece, n));
    text.remove_prefix(n);
  }
  con.endLine();
  state.rowPosition = 1;
  state.rowText.clear();
}

}  // namespace hc11
