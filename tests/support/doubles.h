// Test doubles for the platform: a virtual 80x25 screen that records every
// cell, a scripted keyboard, a fake clock, a recording speaker and a waiter
// that lets fake time pass.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace hc11::test {

struct Cell {
  unsigned char ch = ' ';
  int fg = lightGrey;
  int bg = black;
};

class FakeClock : public Clock {
 public:
  // Every reading advances the time a little, as a real clock does between
  // two polls.
  double elapsed() override { return now += step; }
  double now = 1000.0;
  double step = 0.0005;
};

// An 80-column screen of 25 rows that keeps every row that ever scrolled off,
// so a whole run can be compared line by line. Given a clock, it also notes
// when each row was first written to.
class VirtualScreen : public Console {
 public:
  static constexpr int rows = 25;
  explicit VirtualScreen(const FakeClock* clock = nullptr);

  // Every row written so far, scrolled-off rows included, rows past the
  // cursor's row left out. A row reads up to its last cell written, so a
  // blank printed at the end of a text is kept; cells never written (after
  // the text, or skipped by a cursor move) are not.
  std::vector<std::string> lines() const;
  // The rows from the first that contains `marker` on.
  std::vector<std::string> linesFrom(const std::string& marker) const;
  // Every row, trailing blanks cut, joined by one blank: a text that the
  // screen broke between two rows reads whole again.
  std::string text() const;
  bool shows(const std::string& words) const { return text().find(words) != std::string::npos; }
  // The last `n` rows up to the cursor's row.
  std::vector<std::string> lastLines(std::size_t n) const;
  const Cell& cell(std::size_t row, int column) const { return history_.at(row)[column - 1]; }
  std::size_t cursorRow() const { return row_; }
  // Row index of the last row that contains `text`, or -1.
  long findRow(const std::string& text) const;
  // Row index of the first row that contains `text`, or -1.
  long findFirstRow(const std::string& text) const;
  // Fake time of the first write to `row` (a cell or its line end); needs
  // the clock.
  double rowTime(std::size_t row) const { return rowTimes_.at(row); }
  int clears = 0;

 protected:
  void emitCells(std::string_view bytes) override;
  void emitLineEnd() override;
  void emitColour(int foreground, int background) override;
  void emitClear() override;
  void emitColumn(int column) override;

 private:
  std::string rowText(std::size_t row) const;
  void noteWrite();

  const FakeClock* clock_;
  std::vector<std::vector<Cell>> history_;
  std::vector<int> extent_;  // per row: cells up to the last one written
  std::vector<double> rowTimes_;
  std::size_t row_ = 0;
  int col_ = 1;
  int fg_ = lightGrey, bg_ = black;
};

// A person at the keyboard: keys typed ahead, handed out one per poll, and
// keys pressed in answer to a prompt.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(FakeClock& clock) : clock_(clock) {}
  // A key typed ahead: given at the next poll, in order.
  void add(Key key) { typed_.push_back(std::move(key)); }
  // A key pressed once `ready` holds. It comes at a poll that finds `ready`
  // true after an earlier poll found it true too, as a person answers a
  // prompt only after it appeared. Each is pressed once.
  void add(Key key, std::function<bool()> ready) {
    answers_.push_back({std::move(key), std::move(ready), false, false});
  }
  // A key pressed at fake time `at`.
  void addAt(Key key, double at) {
    add(std::move(key), [this, at] { return clock_.now >= at; });
  }
  // Bytes that a terminal sends in one read once `ready` holds (as for
  // add), turned into keys by the program's key decoder: a lone ESC is held
  // for its short wait, ESC and a letter are Alt with that letter.
  void addTyped(std::string bytes, std::function<bool()> ready) {
    answers_.push_back({std::move(bytes), std::move(ready), false, false, true});
  }
  void addTypedAt(std::string bytes, double at) {
    addTyped(std::move(bytes), [this, at] { return clock_.now >= at; });
  }
  // Bytes the terminal sent at fake time `at`. The platform takes keys in
  // as they come, so these keep that time however long they wait to be
  // read; `at` may lie before the call (keys typed while the program was
  // busy). They reach the key decoder at the first poll at or after `at`.
  void arriveAt(std::string bytes, double at);
  std::optional<Key> poll() override;
  bool ended() const override;
  bool isConsole() const override { return true; }
  bool undecided() const override { return decoder_.deadline().has_value(); }
  // Keys typed ahead and not yet polled: what a real keyboard has already
  // taken from the terminal, which a blocking wait no longer sees.
  std::size_t typedAhead() const { return typed_.size(); }
  int polls = 0;
  // Runs first in every poll, to watch how the run polls.
  std::function<void()> onPoll;

 private:
  struct Answer {
    Key key;
    std::function<bool()> ready;
    bool seen;
    bool pressed;
    bool typed = false;  // `key` holds terminal bytes for the decoder
  };
  struct Arrival {
    double at;
    std::string bytes;
  };
  FakeClock& clock_;
  KeyDecoder decoder_;
  std::vector<Arrival> arrivals_;  // in the order they came
  std::deque<Key> typed_;
  std::vector<Answer> answers_;
};

class RecordingSpeaker : public Speaker {
 public:
  void tone(int hertz, int ticks) override {
    tones.push_back({hertz, ticks});
    if (onTone) onTone();
  }
  std::vector<std::pair<int, int>> tones;
  // Runs at every tone, to look at the rest of the run at that moment.
  std::function<void()> onTone;
};

// Idling lets fake time pass in small steps, so timed events of the scripted
// target are seen about when they are due. It also adds up the fake time
// that passed while the run was blocked: a wait that polls without blocking
// makes time pass only through its clock readings, so the share spent
// idling shows a spin.
class FakeWaiter : public Waiter {
 public:
  explicit FakeWaiter(FakeClock& clock) : clock_(clock) {}
  void idle(double seconds, unsigned) override {
    if (beforeIdle) beforeIdle();
    const double step = std::max(0.0, std::min(seconds, 0.01));
    clock_.now += step;
    idled += step;
    pollsSinceIdle = 0;
    // A run that waits for something that can never come fails the test
    // instead of hanging it.
    if (++idles > maxIdles) throw std::runtime_error("the run waits for ever");
  }
  double idled = 0;
  long idles = 0;
  long maxIdles = 5'000'000;
  long pollsSinceIdle = 0;  // keyboard polls since the last idle, for those who count them
  // Runs first in every idle: what a real waiter may raise there (the end
  // by a signal) can be raised from here.
  std::function<void()> beforeIdle;
  // A look between two reads of a file: `onCheck` may end the run there,
  // as a signal that has come does on the real platform.
  void endIfSignalled() override {
    ++checks;
    if (onCheck) onCheck();
  }
  long checks = 0;
  std::function<void()> onCheck;

 private:
  FakeClock& clock_;
};

}  // namespace hc11::test
