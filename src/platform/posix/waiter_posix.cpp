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
  int serialFd = -1;   // among fds, or -1
  int arrivalFd = -1;  // the keyboard, watched only to take its keys in

  void add(int fd) { fds[count++] = fd; }
};

struct Readable {
  bool any = false;
  bool serial = false;
  bool arrival = false;
};

// Blocks until one of the watched descriptors is readable (or hung up) or
// `ms` have passed.
Readable waitReadable(const WatchSet& watch, int ms) {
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
  return {n != 0, n > 0 && watch.serialFd >= 0 && FD_ISSET(watch.serialFd, &set),
          n > 0 && watch.arrivalFd >= 0 && FD_ISSET(watch.arrivalFd, &set)};
#else
  pollfd p[3];
  for (int i = 0; i < watch.count; ++i) p[i] = pollfd{watch.fds[i], POLLIN, 0};
  const int n = ::poll(p, static_cast<nfds_t>(watch.count), ms);
  Readable woken{n != 0, false, false};
  for (int i = 0; i < watch.count && n > 0; ++i) {
    if (p[i].revents == 0) continue;
    if (p[i].fd == watch.serialFd) woken.serial = true;
    if (p[i].fd == watch.arrivalFd) woken.arrival = true;
  }
  return woken;
#endif
}

// How long the screen may lag behind while the next input is probably close:
// an echo on a fast link comes back within this, and answering it is not
// held up by drawing the last readout cell first.
constexpr int screenLagMs = 2;
// On a line that answers at its own pace the screen is drawn at most this
// often while the target answers, and output waits at most slowLagMs for an
// answer before it is drawn anyway.
constexpr double screenFrameSeconds = 0.05;
constexpr int slowLagMs = 100;

// How often a wait that does not block looks for keys that have come.
constexpr double keyLookSeconds = 0.005;

int millisecondsOf(double seconds) {
  return static_cast<int>(std::min(std::ceil(std::max(0.0, seconds) * 1000.0), 3.6e6));
}

}  // namespace

void PosixWaiter::endOnSignal() {
  const int sig = terminal_.pendingSignal();
  if (sig == 0) return;
  throw ProgramEnd{128 + sig, farewellText(sig)};
}

double keyWaitSeconds(double seconds, std::optional<double> keyDeadline, double now) {
  return keyDeadline ? std::min(seconds, *keyDeadline - now) : seconds;
}

Woken ScreenPacing::wait(Io& io, Clock& clock, int ms, bool forTarget) {
  const double start = clock.elapsed();
  int lagMs = 0;  // how long pending output may wait for the target's answer
  if (forTarget && io.outputPending()) {
    if (quickAnswers_)
      lagMs = screenLagMs;
    else if (start - lastDrawn_ < screenFrameSeconds)
      lagMs = slowLagMs;
  }
  const bool deferOutput = lagMs > 0;
  Woken woken = deferOutput ? io.block(std::min(ms, lagMs)) : Woken{};
  if (!woken.any) {
    if (io.outputPending()) {
      io.drawOutput();
      lastDrawn_ = clock.elapsed();
    }
    if (!deferOutput || ms > lagMs) woken = io.block(deferOutput ? ms - lagMs : ms);
  }
  if (forTarget && woken.any) quickAnswers_ = clock.elapsed() - start < screenLagMs / 1000.0;
  return woken;
}

Woken PosixWaiter::block(int ms) {
  const double until = clock_.elapsed() + ms / 1000.0;
  for (;;) {
    WatchSet watch;
    watch.add(terminal_.signalFd());
    if ((waitOn_ & keys) != 0 && keyboard_.fd() >= 0) {
      watch.add(keyboard_.fd());
    } else if (takeKeys_ && keyboard_.arrivalFd() >= 0) {
      watch.arrivalFd = keyboard_.arrivalFd();
      watch.add(watch.arrivalFd);
    }
    if ((waitOn_ & serialInput) != 0 && serial_.fd() >= 0) {
      watch.serialFd = serial_.fd();
      watch.add(watch.serialFd);
    }
    const Readable r = waitReadable(watch, ms);
    if (watch.arrivalFd >= 0) lastKeyLook_ = clock_.elapsed();
    if (!r.arrival) return {r.any, r.serial};
    // Keys typed while the program waits for something else are taken in
    // now, so that each keeps the time it came at; the wait goes on for
    // what it awaits. A terminal that the program may not read now (it
    // runs in the background) is left alone for the rest of the wait.
    if (!keyboard_.takeArrived()) takeKeys_ = false;
    if (r.serial) return {true, true};
    ms = millisecondsOf(until - clock_.elapsed());
    if (ms == 0) return {};
  }
}

void PosixWaiter::idle(double seconds, unsigned waitOn) {
  endOnSignal();
  if (seconds <= 0) {
    // Even a wait that does not block takes the keys that have come, since
    // echoes that are always waiting already leave no other moment for it;
    // a look every few milliseconds keeps their times well inside the key
    // decoder's window, at no cost to each byte exchanged.
    if ((waitOn & keys) == 0) {
      const double now = clock_.elapsed();
      if (now - lastKeyLook_ >= keyLookSeconds) {
        lastKeyLook_ = now;
        keyboard_.takeArrived();
      }
    }
    return;
  }
  if ((waitOn & keys) != 0)
    seconds = keyWaitSeconds(seconds, keyboard_.deadline(), clock_.elapsed());
  waitOn_ = waitOn;
  takeKeys_ = (waitOn & keys) == 0;
  // A wait for keys always draws first: the operator must see the prompt.
  const bool forTarget = (waitOn & serialInput) != 0 && (waitOn & keys) == 0;
  const Woken woken = pacing_.wait(*this, clock_, millisecondsOf(seconds), forTarget);
  serial_.afterWait(woken.serial);
  // The signal pipe is not drained: a signal that wrote to it ends the run.
  endOnSignal();
}

}  // namespace hc11
