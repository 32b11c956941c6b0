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

std::vector<std::string> VirtualScreen::lastLines(std::size_t n) const {
  auto all = lines();
  if (all.size() <= n) return all;
  return std::vector<std::string>(all.end() - static_cast<long>(n), all.end());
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
  if (keys_.empty()) return std::nullopt;
  Timed& front = keys_.front();
  if (front.ready && !front.seen) {
    front.seen = front.ready();
    return std::nullopt;
  }
  Key key = keys_.front().key;
  keys_.pop_front();
  return key;
}

}  // namespace hc11::test
