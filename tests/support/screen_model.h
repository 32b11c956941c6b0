// A terminal's screen as the end-to-end tests read it: the character cells
// and colours of what a program printed, scrollback included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hc11::e2e {

// One character cell. Colours are in the PC text-mode palette the programs
// think in: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 light grey, 8-15 their bright forms (foreground only).
struct Cell {
  char32_t ch = U' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;

  bool operator==(const Cell&) const = default;
};

// A small terminal emulator, just enough for what the installers print:
// UTF-8 text, CR, LF, BS, TAB, SGR 0/1/22/30-37/39/40-47/49/90-97/100-107,
// CHA (ESC [ n G), CUP (ESC [ r ; c H), ED (ESC [ J, 0-2), EL (ESC [ K, 0-2).
// Any other escape sequence is consumed and ignored.
//
// Rows that scroll off the top, and the screen's contents when it is
// cleared with ED 2, go to the scrollback, so allLines() holds every row
// ever written.
class ScreenModel {
 public:
  explicit ScreenModel(int rows = 25, int cols = 80);

  void feed(std::string_view bytes);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  const Cell& cell(int row, int col) const;

  // Row text in UTF-8 without trailing blanks.
  std::string line(int row) const;
  std::vector<std::string> screenLines() const;
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  std::vector<std::string> allLines() const;
  bool contains(std::string_view text) const;

 private:
  enum class State {
    ground,
    escape,
    csi,
    osc,
    oscEscape,
    ignoreString,
    ignoreStringEscape,
    escapeIntermediate
  };

  void put(char32_t ch);
  void control(unsigned char c);
  void csi(char final);
  void sgr();
  void lineFeed();
  void eraseCells(int row, int from, int to);
  void saveScreenToScrollback();
  Cell blank() const;
  std::uint8_t effectiveFg() const;
  std::vector<int> params(int defaultValue) const;

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
  std::vector<std::string> scrollback_;
  int row_ = 0;
  int col_ = 0;
  bool wrapPending_ = false;

  std::uint8_t fgBase_ = 7;
  bool bold_ = false;
  std::uint8_t bg_ = 0;

  State state_ = State::ground;
  std::string csiParams_;
  char32_t utf8Code_ = 0;
  int utf8Remaining_ = 0;
};

std::string toUtf8(char32_t ch);

}  // namespace hc11::e2e
