#include "hc11sim/ending_signals.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <csignal>
#include <stdexcept>

namespace hc11::sim {

int watchEndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("signalfd failed");
  std::signal(SIGPIPE, SIG_IGN);
  return fd;
}

}  // namespace hc11::sim
