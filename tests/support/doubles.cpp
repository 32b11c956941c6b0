#include "support/doubles.h"

#include <algorithm>

namespace hc11::test {

VirtualScreen::VirtualScreen(const FakeClock* clock) : clock_(clock) {
  history_.emplace_back(columns);
  extent_.push_back(0);
  rowTimes_.push_back(-1);
}

void VirtualScreen::noteWrite() {
  if (rowTimes_[row_] < 0 && clock_ != nullptr) rowTimes_[row_] = clock_->now;
}

void VirtualScreen::emitCells(std::string_view bytes) {
  if (!bytes.empty()) noteWrite();
  for (char c : bytes) {
    // The console never asks for a cell past the row's end.
    auto& cell = history_[row_].at(static_cast<std::size_t>(col_ - 1));
    cell = Cell{static_cast<unsigned char>(c), fg_, bg_};
    extent_[row_] = std::max(extent_[row_], col_);
    ++col_;
  }
}

void VirtualScreen::emitLineEnd() {
  noteWrite();
  ++row_;
  col_ = 1;
  if (row_ == history_.size()) {
    history_.emplace_back(columns, Cell{' ', lightGrey, bg_});
    extent_.push_back(0);
    rowTimes_.push_back(-1);
  }
}

void VirtualScreen::emitColour(int foreground, int background) {
  fg_ = foreground;
  bg_ = background;
}

void VirtualScreen::emitClear() {
  ++clears;
  history_.assign(1, std::vector<Cell>(columns, Cell{' ', lightGrey, bg_}));
  extent_.assign(1, 0);
  rowTimes_.assign(1, -1);
  row_ = 0;
  col_ = 1;
}

void VirtualScreen::emitColumn(int column) { col_ = column; }

std::string VirtualScreen::rowText(std::size_t row) const {
  std::string text;
  for (int col = 0; col < extent_[row]; ++col)
    text += static_cast<char>(history_[row][static_cast<std::size_t>(col)].ch);
  return text;
}

std::vector<std::string> VirtualScreen::lines() const {
  std::vector<std::string> out;
  for (std::size_t r = 0; r <= row_; ++r) out.push_back(rowText(r));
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
  for (std::string line : lines()) {
    line.erase(line.find_last_not_of(' ') + 1);
    all += line + " ";
  }
  return all;
}

long VirtualScreen::findRow(const std::string& text) const {
  auto all = lines();
  for (long i = static_cast<long>(all.size()) - 1; i >= 0; --i)
    if (all[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
  return -1;
}

void ScriptedKeyboard::arriveAt(std::string bytes, double at) {
  auto later = std::upper_bound(arrivals_.begin(), arrivals_.end(), at,
                                [](double t, const Arrival& a) { return t < a.at; });
  arrivals_.insert(later, {at, std::move(bytes)});
}

std::optional<Key> ScriptedKeyboard::poll() {
  ++polls;
  if (onPoll) onPoll();
  std::size_t due = 0;
  while (due < arrivals_.size() && arrivals_[due].at <= clock_.now) {
    decoder_.feed(arrivals_[due].bytes, arrivals_[due].at);
    ++due;
  }
  arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<std::ptrdiff_t>(due));
  if (auto key = decoder_.next(clock_.now)) return key;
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
      if (!a.typed) return a.key;
      decoder_.feed(a.key, clock_.now);
      return decoder_.next(clock_.now);
    }
    a.seen = a.seen || now;
  }
  return std::nullopt;
}

bool ScriptedKeyboard::ended() const {
  if (!typed_.empty() || !decoder_.empty() || !arrivals_.empty()) return false;
  for (const Answer& a : answers_)
    if (!a.pressed) return false;
  return true;
}

std::vector<std::string> VirtualScreen::lastLines(std::size_t n) const {
  std::vector<std::string> out;
  const std::size_t first = row_ + 1 > n ? row_ + 1 - n : 0;
  for (std::size_t r = first; r <= row_; ++r) out.push_back(rowText(r));
  return out;
}

long VirtualScreen::findFirstRow(const std::string& text) const {
  auto all = lines();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].find(text) != std::string::npos) return static_cast<long>(i);
  return -1;
}

}  // namespace hc11::test
