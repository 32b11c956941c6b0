// The signals that end hc11sim, taken through a descriptor so that the event
// loops see them in the same poll as the link and the terminal; and those of
// job control, so that a terminal hc11sim does not own never stops it.
#pragma once

#include <functional>

namespace hc11::sim {

// Blocks SIGINT, SIGTERM, SIGHUP, SIGTSTP and SIGCONT and returns a
// non-blocking signalfd that reports them; blocks SIGTTOU and SIGTTIN, so
// that neither a write nor a change to a terminal that another job has in
// the foreground can stop the process (every use of the terminal looks
// first whether hc11sim owns it); ignores SIGPIPE, so a host or a log reader
// that goes away shows as a failed write. Throws std::runtime_error when no
// descriptor can be had.
int watchEndingSignals();

struct SignalHandlers {
  std::function<void(int signo)> end;  // SIGINT, SIGTERM, SIGHUP
  std::function<void()> suspend;       // SIGTSTP: before the process stops itself
  std::function<void()> resumed;       // SIGCONT: after it has been continued
};

// Reads what the descriptor holds and calls the handler for each signal; a
// SIGTSTP calls `suspend` and then stops the process until SIGCONT.
void takeSignals(int fd, const SignalHandlers& handlers);

}  // namespace hc11::sim
