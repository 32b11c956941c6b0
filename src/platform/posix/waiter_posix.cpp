#include "platform/posix/waiter_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace hc11 {

namespace {

// What one wait watches: the signal pipe, and the keyboard and the serial
// port when the wait reads them. Kept on the stack: a wait happens for
// every byte exchanged.
struct WatchSet {
  int fds[3] = {-1, -1, -1};
  int count = 0;
  int serialFd = -1;  // among fds, or -1

  void add(int fd) { fds[count++] = fd; }
};

struct Woken {
  bool any = false;     // something is readable, or the wait was interrupted
  bool serial = false;  // among them the serial port (data or a hang-up)
};

// Blocks until one of the watched descriptors is readable (or hung up) or
// `ms` have passed.
Woken waitReadable(const WatchSet& watch, int ms) {
#ifdef __APPLE__
  // macOS poll() reports POLLNVAL for terminals, so ttys are waited on with
  // select() there.
  fd_set set;
  FD_ZERO(&set);
  int top = -1;
  for (int i = 0; i < watch.count; ++i) {
    FD_SET(watch.fds[i], &set);
    if (watch.fds[i] > top) top = watch.fds[i];
  }
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int n = ::select(top + 1, &set, nullptr, nullptr, &tv);
  return {n != 0, n > 0 && watch.serialFd >= 0 && FD_ISSET(watch.serialFd, &set)};
#else
  pollfd p[3];
  for (int i = 0; i < watch.count; ++i) p[i] = pollfd{watch.fds[i], POLLIN, 0};
  const int n = ::poll(p, static_cast<nfds_t>(watch.count), ms);
  Woken woken{n != 0, false};
  for (int i = 0; i < watch.count && n > 0; ++i)
    if (p[i].fd == watch.serialFd && p[i].revents != 0) woken.serial = true;
  return woken;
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
  WatchSet watch;
  watch.add(terminal_.signalFd());
  if ((waitOn & keys) != 0 && keyboard_.fd() >= 0) watch.add(keyboard_.fd());
  if ((waitOn & serialInput) != 0 && serial_.fd() >= 0) {
    watch.serialFd = serial_.fd();
    watch.add(watch.serialFd);
  }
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
  Woken woken = deferOutput ? waitReadable(watch, std::min(ms, screenLagMs)) : Woken{};
  if (!woken.any) {
    console_.flush();
    if (!deferOutput || ms > screenLagMs)
      woken = waitReadable(watch, deferOutput ? ms - screenLagMs : ms);
  }
  if (forTarget && woken.any) quickAnswers_ = clock_.elapsed() - start < screenLagMs / 1000.0;
  serial_.afterWait(woken.serial);
  // The signal pipe is not drained: a signal that wrote to it ends the run.
  endOnSignal();
}

}  // namespace hc11
