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
// On a line that answers at its own pace (17 to 27 ms an echo at 1200
// baud) the screen is drawn at most this often while the target answers,
// a few cells at a time instead of one write per cell; and output waits at
// most slowLagMs for an answer before it is drawn anyway, so a target that
// falls silent leaves no cell undrawn.
constexpr double screenFrameSeconds = 0.05;
constexpr int slowLagMs = 100;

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
    if (auto deadline = keyboard_.deadline())
      seconds = std::min(seconds, *deadline - clock_.elapsed());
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
  // real 1200-baud line an echo takes 17 ms or more: output is drawn before
  // the wait, but not more often than a frame, so a person sees the cells
  // come as they did and the terminal is not woken for each. A wait for keys
  // always draws first: the operator must see the prompt.
  const bool forTarget = (waitOn & serialInput) != 0 && (waitOn & keys) == 0;
  const double start = clock_.elapsed();
  int lagMs = 0;  // how long pending output may wait for the target's answer
  if (forTarget && console_.hasPending()) {
    if (quickAnswers_)
      lagMs = screenLagMs;
    else if (start - lastDrawn_ < screenFrameSeconds)
      lagMs = slowLagMs;
  }
  const bool deferOutput = lagMs > 0;
  Woken woken = deferOutput ? waitReadable(watch, std::min(ms, lagMs)) : Woken{};
  if (!woken.any) {
    if (console_.hasPending()) {
      console_.flush();
      lastDrawn_ = clock_.elapsed();
    }
    if (!deferOutput || ms > lagMs) woken = waitReadable(watch, deferOutput ? ms - lagMs : ms);
  }
  if (forTarget && woken.any) quickAnswers_ = clock_.elapsed() - start < screenLagMs / 1000.0;
  serial_.afterWait(woken.serial);
  // The signal pipe is not drained: a signal that wrote to it ends the run.
  endOnSignal();
}

}  // namespace hc11
