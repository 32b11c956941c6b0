#include "platform/posix/waiter_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace hc11 {

namespace {

// Blocks until one of `fds` is readable (or hung up) or `ms` have passed;
// true when one is.
bool waitReadable(const std::vector<int>& fds, int ms) {
#ifdef __APPLE__
  // macOS poll() reports POLLNVAL for terminals, so ttys are waited on with
  // select() there.
  fd_set set;
  FD_ZERO(&set);
  int top = -1;
  for (int fd : fds) {
    FD_SET(fd, &set);
    if (fd > top) top = fd;
  }
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return ::select(top + 1, &set, nullptr, nullptr, &tv) != 0;
#else
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
  return ::poll(p.data(), p.size(), ms) != 0;
#endif
}

// How long the screen may lag behind while the next input is probably close:
// an echo on a fast link comes back within this, and answering it is not
// held up by drawing the last readout cell first.
constexpr int screenLagMs = 2;

}  // namespace

void PosixWaiter::endOnSignal() {
  const int sig = terminal_.pendingSignal();
  if (sig == 0) return;
  throw ProgramEnd{128 + sig, farewellText(sig)};
}

void PosixWaiter::idle(double seconds, unsigned waitOn) {
  endOnSignal();
  if (seconds <= 0) return;
  if ((waitOn & keys) != 0) {
    if (auto deadline = keyboard_.deadline()) seconds = std::min(seconds, *deadline - clock_.elapsed());
  }
  std::vector<int> fds{terminal_.signalFd()};
  if ((waitOn & keys) != 0 && keyboard_.fd() >= 0) fds.push_back(keyboard_.fd());
  if ((waitOn & serialInput) != 0 && serialFd_() >= 0) fds.push_back(serialFd_());
  const int ms = static_cast<int>(std::min(std::ceil(std::max(0.0, seconds) * 1000.0), 3.6e6));
  // On a fast link (a pseudo-terminal, a virtual target) output waits for
  // the first moments of a wait for the target, so that an echo that comes
  // back at once is answered before the last readout cell is drawn. On a
  // real 1200-baud line an echo takes 17 ms, and drawing first costs nothing
  // and saves a wake-up per byte. A wait for keys always draws first: the
  // operator must see the prompt.
  const bool forTarget = (waitOn & serialInput) != 0 && (waitOn & keys) == 0;
  const bool deferOutput = forTarget && quickAnswers_ && console_.hasPending();
  const double start = clock_.elapsed();
  bool ready = deferOutput && waitReadable(fds, std::min(ms, screenLagMs));
  if (!ready) {
    console_.flush();
    if (!deferOutput || ms > screenLagMs) ready = waitReadable(fds, deferOutput ? ms - screenLagMs : ms);
  }
  if (forTarget && ready) quickAnswers_ = clock_.elapsed() - start < screenLagMs / 1000.0;
  // The signal pipe is not drained: a signal that wrote to it ends the run.
  endOnSignal();
}

}  // namespace hc11
