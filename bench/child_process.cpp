#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/dir_watch.h"
#include "support/temp_dir.h"

extern char** environ;

namespace hc11::bench {

pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& output,
                   bool searchPath) {
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  const int rc = searchPath ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                            : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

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
