// When the waiter draws the gathered console output, on the fake clock: a
// line whose echoes come at their own pace still gets the screen drawn
// every frame or so, a few cells at a time; output waits for an answer at
// most a tenth of a second; a wait for keys draws first.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/posix/waiter_posix.h"
#include "support/doubles.h"

namespace hc11::test {
namespace {

constexpr double never = std::numeric_limits<double>::infinity();

// The console's buffer and a target whose answer comes at `answerAt`.
struct PacedLine : ScreenPacing::Io {
  explicit PacedLine(FakeClock& c) : clock(c) { clock.step = 0; }
  bool outputPending() override { return pending; }
  void drawOutput() override {
    pending = false;
    draws.push_back(clock.now);
  }
  Woken block(int ms) override {
    const double until = clock.now + ms / 1000.0;
    if (answerAt <= until) {
      clock.now = std::max(clock.now, answerAt);
      answerAt = never;
      return {true, true};
    }
    clock.now = until;
    return {};
  }

  // One byte's exchange: a readout cell waits to be drawn, and the echo
  // comes `echoAfter` seconds after the wait began.
  void exchange(ScreenPacing& pacing, double echoAfter) {
    pending = true;
    answerAt = clock.now + echoAfter;
    pacing.wait(*this, clock, 29'010, true);
  }
  double longestGap() const {
    double gap = 0;
    for (std::size_t i = 1; i < draws.size(); ++i) gap = std::max(gap, draws[i] - draws[i - 1]);
    return gap;
  }

  FakeClock& clock;
  bool pending = false;
  double answerAt = never;
  std::vector<double> draws;
};

TEST(ScreenPacing, AtTheLinesOwnPaceTheScreenIsDrawnAboutEveryFiftyMilliseconds) {
  // Echoes 17 to 27 ms apart, as at 1200 baud, for two seconds.
  for (double echo : {0.017, 0.020, 0.027}) {
    FakeClock clock;
    PacedLine line(clock);
    ScreenPacing pacing;
    const double start = clock.now;
    while (clock.now - start < 2.0) line.exchange(pacing, echo);
    const double bytes = 2.0 / echo;
    ASSERT_GE(line.draws.size(), 2u) << echo << ": the screen waits for the line to go quiet";
    EXPECT_LE(line.longestGap(), 0.050 + echo + 0.001) << echo << " s an echo";
    EXPECT_LE(line.draws.front() - start, 0.050 + echo) << echo;
    // Batched: two cells or more at a time, not one write per cell.
    EXPECT_LE(static_cast<double>(line.draws.size()), bytes / 2 + 1) << echo;
  }
}

TEST(ScreenPacing, OutputWaitsAtMostATenthOfASecondForAnAnswer) {
  FakeClock clock;
  PacedLine line(clock);
  ScreenPacing pacing;
  // The line's pace is known; the last exchange has just drawn the screen.
  for (int i = 0; i < 20; ++i) line.exchange(pacing, 0.020);
  for (int i = 0; i < 20 && (line.draws.empty() || line.draws.back() < clock.now - 0.020); ++i)
    line.exchange(pacing, 0.020);
  const std::size_t drawn = line.draws.size();
  // Then the target falls silent with a cell still to draw.
  line.pending = true;
  const double start = clock.now;
  pacing.wait(line, clock, 1000, true);
  ASSERT_EQ(line.draws.size(), drawn + 1) << "the last cell is never drawn";
  EXPECT_LE(line.draws.back() - start, 0.100 + 1e-9);
  EXPECT_GT(line.draws.back() - start, 0.0) << "the answer is not waited for at all";
}

TEST(ScreenPacing, QuickAnswersHoldTheOutputAMomentOnly) {
  FakeClock clock;
  PacedLine line(clock);
  ScreenPacing pacing;
  // A virtual target answers within a millisecond: each echo is answered
  // before the cell is drawn.
  for (int i = 0; i < 50; ++i) line.exchange(pacing, 0.0005);
  EXPECT_TRUE(line.draws.empty());
  // It falls silent: drawn after a couple of milliseconds.
  line.pending = true;
  const double start = clock.now;
  pacing.wait(line, clock, 1000, true);
  ASSERT_EQ(line.draws.size(), 1u);
  EXPECT_LE(line.draws.back() - start, 0.002 + 1e-9);
}

TEST(ScreenPacing, AWaitForKeysOrTimeDrawsFirst) {
  FakeClock clock;
  PacedLine line(clock);
  ScreenPacing pacing;
  for (int i = 0; i < 5; ++i) line.exchange(pacing, 0.020);
  line.pending = true;
  const double start = clock.now;
  pacing.wait(line, clock, 3'600'000, false);
  ASSERT_FALSE(line.draws.empty());
  EXPECT_EQ(line.draws.back(), start);
}

}  // namespace
}  // namespace hc11::test
