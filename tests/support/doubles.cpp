#include "support/doubles.h"

namespace hc11::test {

VirtualScreen::VirtualScreen() { history_.emplace_back(columns); }

void VirtualScreen::emitCells(std::string_view bytes) {
  for (char c : bytes) {
    // The console never asks for a cell past the row's end.
    auto& cell = history_[row_].at(static_cast<std::size_t>(col_ - 1));
    cell = Cell{static_cast<unsigned char>(c), fg_, bg_};
    ++col_;
  }
}

void VirtualScreen::emitLineEnd() {
  ++row_;
  col_ = 1;
  if (row_ == history_.size()) history_.emplace_back(columns, Cell{' ', lightGrey, bg_});
}

void VirtualScreen::emitColour(int foreground, int background) {
  fg_ = foreground;
  bg_ = background;
}

void VirtualScreen::emitClear() {
  ++clears;
  history_.assign(1, std::vector<Cell>(columns, Cell{' ', lightGrey, bg_}));
  row_ = 0;
  col_ = 1;
}

void VirtualScreen::emitColumn(int column) { col_ = column; }

std::vector<std::string> VirtualScreen::lines() const {
  std::vector<std::string> out;
  for (std::size_t r = 0; r <= row_; ++r) {
    std::string text;
    for (const Cell& c : history_[r]) text += static_cast<char>(c.ch);
    text.erase(text.find_last_not_of(' ') + 1);
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> VirtualScreen::linesFrom(const std::string& marker) const {
  auto all = lines();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].find(marker) != std::string::npos)
      return std::vector<std::string>(all.begin() + static_cast<long>(i), all.end());
  return {};
}

std::string VirtualScreen::text() const {
  std::string all;
  for (const auto& line : lines()) all += line + " ";
  return all;
}

long VirtualScreen::findRow(const std::string& text) const {
  auto all = lines();
  for (long i = static_cast<long>(all.size()) - 1; i >= 0; --i)
    if (all[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
  return -1;
}

std::optional<Key> ScriptedKeyboard::poll() {
  ++polls;
  if (onPoll) onPoll();
  if (!typed_.empty()) {
    Key key = typed_.front();
    typed_.pop_front();
    return key;
  }
  for (Answer& a : answers_) {
    if (a.pressed) continue;
    const bool now = a.ready();
    if (now && a.seen) {
      a.pressed = true;
      return a.key;
    }
    a.seen = a.seen || now;
  }
  return std::nullopt;
}

bool ScriptedKeyboard::ended() const {
  if (!typed_.empty()) return false;
  for (const Answer& a : answers_)
    if (!a.pressed) return false;
  return true;
}

std::vector<std::string> VirtualScreen::lastLines(std::size_t n) const {
  std::vector<std::string> out;
  const std::size_t first = row_ + 1 > n ? row_ + 1 - n : 0;
  for (std::size_t r = first; r <= row_; ++r) {
    std::string text;
    for (const Cell& c : history_[r]) text += static_cast<char>(c.ch);
    text.erase(text.find_last_not_of(' ') + 1);
    out.push_back(text);
  }
  return out;
}

long VirtualScreen::findFirstRow(const std::string& text) const {
  auto all = lines();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].find(text) != std::string::npos) return static_cast<long>(i);
  return -1;
}

}  // namespace hc11::test
