#include "readout/readout.h"

#include "core/text_format.h"

namespace hc11 {

namespace {

constexpr int characterColumn = 59;

// Bell, tab to carriage return and the file/group/record/unit separators
// and the blank show as a blank in the character column.
bool shownAsBlank(unsigned char c) { return c == 7 || (c >= 9 && c <= 13) || (c >= 28 && c <= 32); }

}  // namespace

void showReadoutByte(RunState& state, Console& con) {
  if (state.rowPosition == 1) {
    con.print(" " + fourDigitHex(state.rowAddress) + ":  ");
    state.rowAddress += 16;
  }
  std::string byteText = hexText(static_cast<unsigned char>(state.echoText.at(0)));
  if (byteText.size() == 1) byteText.insert(byteText.begin(), '0');
  const bool differs =
      state.echoText.size() != 1 || static_cast<std::uint8_t>(state.echoText[0]) != state.sentByte;
  if (differs) con.setColour(brightWhite, blue);
  con.print(byteText + " ");
  con.setColour(lightGrey, black);
  if (state.rowPosition == 8) con.print(" ");
  ++state.rowPosition;
  state.rowText += state.echoText;
  if (state.rowPosition > 16) finishReadoutRow(state, con);
}

void finishReadoutRow(RunState& state, Console& con) {
  con.moveToColumn(characterColumn);
  // One item per character: a column longer than the 22 cells left runs on
  // to the next row instead of jumping there whole.
  for (char c : state.rowText) {
    const char shown = shownAsBlank(static_cast<unsigned char>(c)) ? ' ' : c;
    con.print(std::string_view(&shown, 1));
  }
  con.endLine();
  state.rowPosition = 1;
  state.rowText.clear();
}

}  // namespace hc11
