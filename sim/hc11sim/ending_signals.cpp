#include "hc11sim/ending_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace hc11::sim {

int watchEndingSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTTOU);
  sigaddset(&stops, SIGTTIN);
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("signalfd failed");
  std::signal(SIGPIPE, SIG_IGN);
  return fd;
}

void takeSignals(int fd, const SignalHandlers& handlers) {
  signalfd_siginfo info{};
  while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const auto signo = static_cast<int>(info.ssi_signo);
    if (signo == SIGTSTP) {
      if (handlers.suspend) handlers.suspend();
      // SIGSTOP cannot be blocked: the process stops here until continued.
      ::kill(::getpid(), SIGSTOP);
      if (handlers.resumed) handlers.resumed();
    } else if (signo == SIGCONT) {
      if (handlers.resumed) handlers.resumed();
    } else if (handlers.end) {
      handlers.end(signo);
    }
  }
}

}  // namespace hc11::sim
