#include "support/dir_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace hc11::e2e {

int openPidFd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool waitInDirectory(const std::string& directory, const std::function<bool()>& condition,
                     double timeoutSeconds, int pidFd) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) throw std::runtime_error("inotify_init1 failed");
  ::inotify_add_watch(fd, directory.c_str(),
                      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  bool ok = false;
  bool processEnded = false;
  for (;;) {
    // Checked after the watch is in place, so no change slips between.
    if ((ok = condition())) break;
    if (processEnded) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {pidFd, POLLIN, 0}};
    int n = ::poll(fds, pidFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) break;
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    if (pidFd >= 0 && (fds[1].revents & POLLIN))
      processEnded = true;  // one last look, then give up
  }
  ::close(fd);
  return ok;
}

}  // namespace hc11::e2e
