// Waits that a real wait would block in, with inputs the blocking cannot
// see: keys the keyboard has already taken from the terminal, and an echo
// that arrived while the program's own output was blocked.
#include <gtest/gtest.h>

#include "support/install_run.h"

namespace hc11::test::robust {
namespace {

// A real wait blocks in poll() until the terminal or the port has something
// new. Keys the keyboard adaptor has read already are not new: when the wait
// blocks with keys typed ahead, it sleeps until the next event, here the
// board's reset two seconds later.
struct TypedAheadRig : InstallRun {
  explicit TypedAheadRig(std::vector<Key> typed) {
    target.signOfLifeAtOpen = false;
    waiter.beforeIdle = [this, typed = std::move(typed)] {
      if (!typedYet && screen.shows(resetPrompt)) {
        typedYet = true;
        for (const Key& k : typed) keys.add(k);
        target.sendAt(clock.now + 2.0, std::string(1, '\0'));
        return;
      }
      if (keys.typedAhead() > 0) {
        ++blockedWithKeysWaiting;
        clock.now += 2.5;
      }
    };
    keyAt(retryPrompt, "n");
  }
  bool typedYet = false;
  int blockedWithKeysWaiting = 0;
};

TEST(TypedAhead, EveryKeyWaitingAtTheResetPromptIsReadBeforeTheWaitBlocks) {
  const Key esc(1, escKey);
  const Key f1{'\0', '\x3B'};
  const struct {
    const char* name;
    std::vector<Key> typed;
    int status;
  } cases[] = {
      {"ESC after three letters", {"a", "b", "c", esc}, exitOperatorLeft},
      {"ESC after a function key and Enter", {f1, "\r", esc}, exitOperatorLeft},
      {"ESC first, then letters", {esc, "x", "y"}, exitOperatorLeft},
      {"letters only: the reset goes on", {"a", "b", "c"}, exitInstalled},
  };
  for (const auto& c : cases) {
    TypedAheadRig rig(c.typed);
    EXPECT_EQ(rig.start(), c.status) << c.name << "\n" << rig.screen.text();
    EXPECT_EQ(rig.blockedWithKeysWaiting, 0) << c.name;
    if (c.status == exitOperatorLeft) {
      EXPECT_EQ(wireOf(rig.target).size(), 0u) << c.name << ": nothing is sent after the ESC";
      EXPECT_FALSE(rig.screen.shows("BOOTLOAD START")) << c.name;
    }
    EXPECT_FALSE(rig.target.isOpen()) << c.name;
  }
}

// The program's own output blocks inside an echo wait (a stalled terminal
// or pager holds the write the waiter makes before it blocks), for `blocked`
// seconds at the first idle of the echo wait of data byte 5. The echo comes
// `echoAfter` seconds after that byte.
struct BlockedOutputRig : InstallRun {
  BlockedOutputRig(double blocked, double echoAfter) {
    const int index = firstData + 5;
    if (echoAfter < 0)
      target.silentFrom = index;
    else
      target.echoDelay[index] = echoAfter;
    keyAt(timeoutPrompt, "x");
    waiter.beforeIdle = [this, blocked, index] {
      if (!done && wireOf(target).size() == static_cast<std::size_t>(index + 1)) {
        done = true;
        clock.now += blocked;
      }
    };
  }
  bool done = false;
};

TEST(BlockedOutput, TheEchoWaitCountsOnlyTheTargetsSilence) {
  const struct {
    const char* name;
    double blocked;
    double echoAfter;  // negative: never
    int status;
  } cases[] = {
      {"output blocked 56 s, the echo came after 20 ms", 56.0, 0.02, exitInstalled},
      // The program could not look: when in those 29.5 s the echo came is
      // not known, and the benefit of the doubt goes to the target.
      {"output blocked 29.5 s, the echo came after 29.2 s", 29.5, 29.2, exitInstalled},
      {"output blocked 56 s, no echo at all", 56.0, -1, exitFailure},
      {"output not blocked, the echo comes after 29.5 s", 0.0, 29.5, exitFailure},
      {"output not blocked, the echo comes after 29.02 s", 0.0, 29.02, exitFailure},
      {"output not blocked, the echo comes after 28.9 s", 0.0, 28.9, exitInstalled},
  };
  for (const auto& c : cases) {
    BlockedOutputRig rig(c.blocked, c.echoAfter);
    EXPECT_EQ(rig.start(), c.status) << c.name << "\n" << rig.screen.text();
    EXPECT_EQ(rig.screen.shows(timeoutPrompt), c.status == exitFailure) << c.name;
    if (c.status == exitInstalled) {
      EXPECT_TRUE(rig.screen.shows("Downloading complete. 40 bytes installed.")) << c.name;
    }
    EXPECT_FALSE(rig.target.isOpen()) << c.name;
  }
}

}  // namespace
}  // namespace hc11::test::robust
