#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/dir_watch.h"
#include "support/temp_dir.h"

namespace hc11::bench {

int waitChild(pid_t pid, double seconds, rusage* usage) {
  const int pidFd = e2e::openPidFd(pid);
  if (pidFd >= 0) {
    pollfd p{pidFd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) ::kill(pid, SIGKILL);
    ::close(pidFd);
  }
  int st = 0;
  rusage ignored{};
  while (::wait4(pid, &st, 0, usage != nullptr ? usage : &ignored) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace hc11::bench
