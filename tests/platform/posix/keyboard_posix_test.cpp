// The POSIX keyboard on a terminal: key bytes from its file descriptor go
// through the key decoder, and a lone ESC is undecided while it is held.
#include "platform/posix/keyboard_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix/waiter_posix.h"
#include "support/doubles.h"

namespace hc11::test {
namespace {

// The pipe a keyboard reads, closed when the test ends however it ends.
struct KeyPipe {
  KeyPipe() {
    if (::pipe(fds) != 0) ADD_FAILURE() << "no pipe";
  }
  ~KeyPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

// A keyboard on the reading end of a pipe, on a clock that moves only when
// the test moves it.
class PosixKeyboard : public ::testing::Test {
 protected:
  static FakeClock stoppedClock() {
    FakeClock clock;
    clock.step = 0;
    return clock;
  }
  KeyPipe pipe_;
  const int readEnd = pipe_.fds[0];
  const int writeEnd = pipe_.fds[1];
  FakeClock clock = stoppedClock();
  hc11::PosixKeyboard keyboard{clock, true, readEnd};
};

TEST_F(PosixKeyboard, LoneEscIsUndecidedUntilItsWaitHasPassed) {
  EXPECT_FALSE(keyboard.undecided());
  ASSERT_EQ(::write(writeEnd, "\x1b", 1), 1);
  EXPECT_FALSE(keyboard.poll());
  EXPECT_TRUE(keyboard.undecided());
  clock.now += 2 * KeyDecoder::escapeWait;
  EXPECT_EQ(keyboard.poll(), Key(1, escKey));
  EXPECT_FALSE(keyboard.undecided());
  // Alt+X in one read is one extended key, and nothing is left undecided.
  ASSERT_EQ(::write(writeEnd, "\x1bx", 2), 2);
  EXPECT_EQ(keyboard.poll(), (Key{'\0', '\x2D'}));
  EXPECT_FALSE(keyboard.undecided());
}

TEST_F(PosixKeyboard, AWaitForKeysBlocksNoLongerThanALoneEscIsHeld) {
  EXPECT_EQ(keyWaitSeconds(3600, keyboard.deadline(), clock.now), 3600);
  ASSERT_EQ(::write(writeEnd, "\x1b", 1), 1);
  const double came = clock.now;
  EXPECT_FALSE(keyboard.poll());
  clock.now += 0.001;
  const double wait = keyWaitSeconds(3600, keyboard.deadline(), clock.now);
  EXPECT_GT(wait, 0.020) << "the rest of a sequence is not waited for";
  EXPECT_LE(clock.now + wait - came, 0.030 + 1e-9) << "the ESC is held too long";
  clock.now += wait + 1e-6;
  EXPECT_EQ(keyboard.poll(), Key(1, escKey)) << "the wait ends before the ESC is decided";
}

TEST_F(PosixKeyboard, KeysTakenInDuringOtherWaitsKeepTheTimeTheyCame) {
  ASSERT_EQ(keyboard.arrivalFd(), readEnd);
  // ESC, then P a second later, both while the program waits for the
  // target; read together at the next prompt five seconds on.
  ASSERT_EQ(::write(writeEnd, "\x1b", 1), 1);
  EXPECT_TRUE(keyboard.takeArrived());
  clock.now += 1.0;
  ASSERT_EQ(::write(writeEnd, "p", 1), 1);
  EXPECT_TRUE(keyboard.takeArrived());
  clock.now += 5.0;
  EXPECT_EQ(keyboard.poll(), Key(1, escKey));
  EXPECT_EQ(keyboard.poll(), Key("p"));
  // Alt+P, sent in one write, stays one key.
  ASSERT_EQ(::write(writeEnd, "\x1bp", 2), 2);
  EXPECT_TRUE(keyboard.takeArrived());
  clock.now += 5.0;
  EXPECT_EQ(keyboard.poll(), (Key{'\0', '\x19'}));
  EXPECT_FALSE(keyboard.poll());
}

}  // namespace
}  // namespace hc11::test
