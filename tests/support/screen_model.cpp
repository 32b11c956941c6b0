/*
 * Models a terminal screen from the bytes a program writes to it. feed() is a state machine that
 * sorts bytes into characters, control codes and escape sequences; these change a grid of cells,
 * the cursor and the current colours. Rows that scroll off or are cleared as a whole screen are
 * kept as text in the scrollback, so the searches also find what is no longer visible. Colours are
 * stored as PC palette indexes, resolved when a cell is written.
 */
#include "support/screen_model.h"

#include <algorithm>
#include <stdexcept>

namespace hc11::e2e {

namespace {

// SGR colour n (0-7, ANSI order: black red green yellow blue magenta cyan
// white) to the PC palette index.
constexpr std::uint8_t ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// Encodes by size: U+20AC takes the three-byte branch and becomes E2 82 AC.
std::string toUtf8(char32_t ch) {
  std::string out;
  auto c = static_cast<std::uint32_t>(ch);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

ScreenModel::ScreenModel(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows * cols)) {
  if (rows <= 0 || cols <= 0) throw std::invalid_argument("screen size");
}

const Cell& ScreenModel::cell(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
    throw std::out_of_range("cell outside the screen");
  return cells_[static_cast<std::size_t>(row * cols_ + col)];
}

std::uint8_t ScreenModel::effectiveFg() const {
  // Bold turns a base colour 0-7 into its bright partner 8-15, while an already bright one stays.
  // Keeping the base apart from the bold flag makes the order of the two codes irrelevant and lets
  // code 22 undo the brightening.
  return bold_ && fgBase_ < 8 ? static_cast<std::uint8_t>(fgBase_ + 8) : fgBase_;
}

// Erased and scrolled-in cells take the colours in force at that moment, not the defaults.
Cell ScreenModel::blank() const { return Cell{U' ', effectiveFg(), bg_}; }

void ScreenModel::feed(std::string_view bytes) {
  // The parser's state lives in members, so a sequence or character split between two calls is
  // carried on by the second.
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    switch (state_) {
      case State::ground:
        if (utf8Remaining_ > 0) {
          if ((c & 0xC0) == 0x80) {
            // Each continuation byte adds six bits: E2 82 AC builds 2, then 82, then 20AC hex, and
            // the character is put once none remain.
            utf8Code_ = (utf8Code_ << 6) | (c & 0x3F);
            if (--utf8Remaining_ == 0) put(utf8Code_);
            continue;
          }
          // A character was cut short. It shows as a replacement mark, and the present byte is
          // then handled afresh below: C3 41 gives U+FFFD and then 'A'.
          utf8Remaining_ = 0;
          put(U'\uFFFD');
        }
        if (c == 0x1B) {
          state_ = State::escape;
        } else if (c < 0x20 || c == 0x7F) {
          control(c);
        } else if (c < 0x80) {
          put(c);
        } else if ((c & 0xE0) == 0xC0) {
          utf8Code_ = c & 0x1F;
          utf8Remaining_ = 1;
        } else if ((c & 0xF0) == 0xE0) {
          utf8Code_ = c & 0x0F;
          utf8Remaining_ = 2;
        } else if ((c & 0xF8) == 0xF0) {
          utf8Code_ = c & 0x07;
          utf8Remaining_ = 3;
        } else {
          put(U'\uFFFD');
        }
        break;
      case State::escape:
        if (c == '[') {
          state_ = State::csi;
          csiParams_.clear();
        } else if (c == ']') {
          state_ = State::osc;
        } else if (c == 'P' || c == '_' || c == '^' || c == 'X') {
          // These open strings of data that end only at ESC \, whereas an OSC string may also end
          // at BEL.
          state_ = State::ignoreString;
        } else if (c >= 0x20 && c <= 0x2F) {
          state_ = State::escapeIntermediate;  // e.g. ESC ( B
        } else {
          state_ = State::ground;  // two-byte sequence: ESC 7, ESC =, ...
        }
        break;
      case State::escapeIntermediate:
        if (c < 0x20 || c > 0x2F) state_ = State::ground;
        break;
      case State::csi:
        if (c >= 0x40 && c <= 0x7E) {
          state_ = State::ground;
          csi(static_cast<char>(c));
        } else if (c == 0x1B) {
          state_ = State::escape;
        } else {
          csiParams_ += static_cast<char>(c);
        }
        break;
      case State::osc:
        if (c == 0x07)
          state_ = State::ground;
        else if (c == 0x1B)
          state_ = State::oscEscape;
        break;
      case State::oscEscape:
        // Only a backslash completes the terminator; after another byte the string goes on.
        state_ = c == '\\' ? State::ground : State::osc;
        break;
      case State::ignoreString:
        if (c == 0x1B) state_ = State::ignoreStringEscape;
        break;
      case State::ignoreStringEscape:
        state_ = c == '\\' ? State::ground : State::ignoreString;
        break;
    }
  }
}

void ScreenModel::put(char32_t ch) {
  // Filling the last column leaves the cursor there and only notes the wrap, which happens when
  // another character comes. A row of exactly cols_ characters followed by CR LF therefore uses
  // one row, not two.
  if (wrapPending_) {
    wrapPending_ = false;
    col_ = 0;
    lineFeed();
  }
  cells_[static_cast<std::size_t>(row_ * cols_ + col_)] = Cell{ch, effectiveFg(), bg_};
  if (col_ == cols_ - 1)
    wrapPending_ = true;
  else
    ++col_;
}

void ScreenModel::control(unsigned char c) {
  switch (c) {
    case '\r':
      col_ = 0;
      wrapPending_ = false;
      break;
    case '\n':
    case '\v':
    case '\f':
      lineFeed();
      break;
    case '\b':
      // As the Linux console does: back one column, pending wrap or not.
      if (col_ > 0) --col_;
      wrapPending_ = false;
      break;
    case '\t':
      // Tab stops are every 8 columns: from column 3 to 8, from 8 to 16, and near the edge to the
      // last column. No cells are written.
      col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8);
      wrapPending_ = false;
      break;
    default:
      break;  // BEL and the rest: nothing to show
  }
}

// Moves down without touching the column; returning to column 0 is left to '\r' or to the wrap in
// put().
void ScreenModel::lineFeed() {
  wrapPending_ = false;
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  // The top row must be saved before the move overwrites it. The last row then still holds its old
  // content, so it is blanked.
  scrollback_.push_back(line(0));
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), blank());
}

// `to` is exclusive, and the cursor stays where it is.
void ScreenModel::eraseCells(int row, int from, int to) {
  for (int c = from; c < to; ++c) cells_[static_cast<std::size_t>(row * cols_ + c)] = blank();
}

void ScreenModel::saveScreenToScrollback() {
  // Empty rows at the bottom are left out, so clearing a blank screen adds nothing; empty rows
  // between texts are kept.
  int last = rows_ - 1;
  while (last >= 0 && line(last).empty()) --last;
  for (int r = 0; r <= last; ++r) scrollback_.push_back(line(r));
}

// Omitted numbers take the default: "5;;7" with default 1 gives 5, 1, 7. The result has at least
// one element even for an empty string, which the callers' [0] relies on.
std::vector<int> ScreenModel::params(int defaultValue) const {
  std::vector<int> out;
  std::string_view p = csiParams_;
  if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '<' || p[0] == '=')) p.remove_prefix(1);
  int value = -1;
  for (char ch : p) {
    if (ch >= '0' && ch <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (ch - '0');
      // The cap keeps a long run of digits from overflowing int at the next multiplication.
      if (value > 100000) value = 100000;
    } else if (ch == ';' || ch == ':') {
      out.push_back(value < 0 ? defaultValue : value);
      value = -1;
    }
  }
  out.push_back(value < 0 ? defaultValue : value);
  return out;
}

void ScreenModel::csi(char final) {
  // Private sequences (ESC [ ? 25 l and the like) and ones with
  // intermediates are not ours to model.
  if (!csiParams_.empty() && (csiParams_[0] == '?' || csiParams_[0] == '>' ||
                              csiParams_[0] == '<' || csiParams_[0] == '='))
    return;
  if (csiParams_.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos) return;
  switch (final) {
    case 'm':
      sgr();
      break;
    case 'G': {
      int c = params(1)[0];
      // Columns arrive counted from 1 and are stored from 0. The clamp takes 0 as 1 and holds
      // large values at the last column.
      col_ = std::clamp(c, 1, cols_) - 1;
      wrapPending_ = false;
      break;
    }
    case 'H':
    case 'f': {
      // With no parameters this is the home position; "12;40" goes to row 11, column 39 as stored.
      auto p = params(1);
      int r = p[0];
      int c = p.size() > 1 ? p[1] : 1;
      row_ = std::clamp(r, 1, rows_) - 1;
      col_ = std::clamp(c, 1, cols_) - 1;
      wrapPending_ = false;
      break;
    }
    case 'J': {
      int mode = params(0)[0];
      if (mode == 2 || mode == 3) {
        // Must come before the erasing, or the text a program clears away would be lost to
        // allLines() and contains().
        saveScreenToScrollback();
        for (int r = 0; r < rows_; ++r) eraseCells(r, 0, cols_);
      } else if (mode == 0) {
        eraseCells(row_, col_, cols_);
        for (int r = row_ + 1; r < rows_; ++r) eraseCells(r, 0, cols_);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) eraseCells(r, 0, cols_);
        // The cell under the cursor is erased too, hence the + 1 on an exclusive end.
        eraseCells(row_, 0, col_ + 1);
      }
      break;
    }
    case 'K': {
      int mode = params(0)[0];
      if (mode == 0)
        eraseCells(row_, col_, cols_);
      else if (mode == 1)
        eraseCells(row_, 0, col_ + 1);
      else if (mode == 2)
        eraseCells(row_, 0, cols_);
      break;
    }
    default:
      break;
  }
}

void ScreenModel::sgr() {
  auto p = params(0);
  // Codes apply from left to right: "0;1;33" resets, sets bold and picks palette colour 6, which
  // effectiveFg() then shows as 14. An empty list reads as a single 0, a reset.
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) {
      fgBase_ = 7;
      bg_ = 0;
      bold_ = false;
    } else if (n == 1) {
      bold_ = true;
    } else if (n == 22) {
      bold_ = false;
    } else if (n >= 30 && n <= 37) {
      fgBase_ = ansiToPc[n - 30];
    } else if (n == 39) {
      fgBase_ = 7;
    } else if (n >= 40 && n <= 47) {
      bg_ = ansiToPc[n - 40];
    } else if (n == 49) {
      bg_ = 0;
    } else if (n >= 90 && n <= 97) {
      fgBase_ = static_cast<std::uint8_t>(ansiToPc[n - 90] + 8);
    } else if (n >= 100 && n <= 107) {
      bg_ = ansiToPc[n - 100];
    } else if (n == 38 || n == 48) {
      // Extended colours are not part of what is modelled; skip their
      // arguments so they are not read as SGR codes.
      if (i + 1 < p.size() && p[i + 1] == 5)
        i += 2;
      else if (i + 1 < p.size() && p[i + 1] == 2)
        i += 4;
    }
  }
}

std::string ScreenModel::line(int row) const {
  std::string text;
  // Trailing blanks are dropped whether erased or written, so a search text that ends in a space
  // cannot match at the end of a row's text.
  int end = cols_;
  while (end > 0 && cell(row, end - 1).ch == U' ') --end;
  for (int c = 0; c < end; ++c) text += toUtf8(cell(row, c).ch);
  return text;
}

std::vector<std::string> ScreenModel::screenLines() const {
  std::vector<std::string> lines;
  for (int r = 0; r < rows_; ++r) lines.push_back(line(r));
  return lines;
}

std::vector<std::string> ScreenModel::allLines() const {
  // Oldest first: the saved rows, then the present screen from top to bottom.
  auto lines = scrollback_;
  auto screen = screenLines();
  lines.insert(lines.end(), screen.begin(), screen.end());
  return lines;
}

bool ScreenModel::contains(std::string_view text) const {
  // Rows are searched one at a time, so a text that wrapped onto a second row is not found.
  auto has = [&](const std::string& l) { return l.find(text) != std::string::npos; };
  if (std::any_of(scrollback_.begin(), scrollback_.end(), has)) return true;
  for (int r = 0; r < rows_; ++r)
    if (has(line(r))) return true;
  return false;
}

}  // namespace hc11::e2e
