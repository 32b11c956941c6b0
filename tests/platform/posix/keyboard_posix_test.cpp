// The POSIX keyboard on a terminal: key bytes from its file descriptor go
// through the key decoder, and a lone ESC is undecided while it is held.
#include "platform/posix/keyboard_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix/waiter_posix.h"
#include "support/doubles.h"

namespace hc11::test {
namespace {

TEST(PosixKeyboard, LoneEscIsUndecidedUntilItsWaitHasPassed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FakeClock clock;
  clock.step = 0;
  PosixKeyboard keyboard(clock, true, fds[0]);
  EXPECT_FALSE(keyboard.undecided());
  ASSERT_EQ(::write(fds[1], "\x1b", 1), 1);
  EXPECT_FALSE(keyboard.poll());
  EXPECT_TRUE(keyboard.undecided());
  clock.now += 2 * KeyDecoder::escapeWait;
  EXPECT_EQ(keyboard.poll(), Key(1, escKey));
  EXPECT_FALSE(keyboard.undecided());
  // Alt+X in one read is one extended key, and nothing is left undecided.
  ASSERT_EQ(::write(fds[1], "\x1bx", 2), 2);
  EXPECT_EQ(keyboard.poll(), (Key{'\0', '\x2D'}));
  EXPECT_FALSE(keyboard.undecided());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PosixKeyboard, AWaitForKeysBlocksNoLongerThanALoneEscIsHeld) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FakeClock clock;
  clock.step = 0;
  PosixKeyboard keyboard(clock, true, fds[0]);
  EXPECT_EQ(keyWaitSeconds(3600, keyboard.deadline(), clock.now), 3600);
  ASSERT_EQ(::write(fds[1], "\x1b", 1), 1);
  const double came = clock.now;
  EXPECT_FALSE(keyboard.poll());
  clock.now += 0.001;
  const double wait = keyWaitSeconds(3600, keyboard.deadline(), clock.now);
  EXPECT_GT(wait, 0.020) << "the rest of a sequence is not waited for";
  EXPECT_LE(clock.now + wait - came, 0.030 + 1e-9) << "the ESC is held too long";
  clock.now += wait + 1e-6;
  EXPECT_EQ(keyboard.poll(), Key(1, escKey)) << "the wait ends before the ESC is decided";
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PosixKeyboard, KeysTakenInDuringOtherWaitsKeepTheTimeTheyCame) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FakeClock clock;
  clock.step = 0;
  PosixKeyboard keyboard(clock, true, fds[0]);
  ASSERT_EQ(keyboard.arrivalFd(), fds[0]);
  // ESC, then P a second later, both while the program waits for the
  // target; read together at the next prompt five seconds on.
  ASSERT_EQ(::write(fds[1], "\x1b", 1), 1);
  EXPECT_TRUE(keyboard.takeArrived());
  clock.now += 1.0;
  ASSERT_EQ(::write(fds[1], "p", 1), 1);
  EXPECT_TRUE(keyboard.takeArrived());
  clock.now += 5.0;
  EXPECT_EQ(keyboard.poll(), Key(1, escKey));
  EXPECT_EQ(keyboard.poll(), Key("p"));
  // Alt+P, sent in one write, stays one key.
  ASSERT_EQ(::write(fds[1], "\x1bp", 2), 2);
  EXPECT_TRUE(keyboard.takeArrived());
  clock.now += 5.0;
  EXPECT_EQ(keyboard.poll(), (Key{'\0', '\x19'}));
  EXPECT_FALSE(keyboard.poll());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace hc11::test
