#include "support/job_shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/dir_watch.h"

namespace hc11::e2e {

namespace {

constexpr char programVariable[] = "HC11_JOB_SHELL";
constexpr char reportVariable[] = "HC11_JOB_SHELL_REPORT";
constexpr char onStopVariable[] = "HC11_JOB_SHELL_ON_STOP";

volatile sig_atomic_t stopWanted = 0;
volatile sig_atomic_t fgWanted = 0;

int runAsShell(const char* program, const char* report, JobShell::OnStop onStop) {
  ::signal(SIGTTOU, SIG_IGN);
  struct sigaction wake {};
  wake.sa_handler = [](int) { stopWanted = 1; };
  ::sigemptyset(&wake.sa_mask);
  ::sigaction(SIGUSR1, &wake, nullptr);  // no SA_RESTART: waitpid returns
  wake.sa_handler = [](int) { fgWanted = 1; };
  ::sigaction(SIGUSR2, &wake, nullptr);
  const pid_t child = ::fork();
  if (child < 0) return 126;
  if (child == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::signal(SIGUSR1, SIG_DFL);
    ::signal(SIGUSR2, SIG_DFL);
    ::unsetenv(programVariable);
    ::unsetenv(reportVariable);
    ::unsetenv(onStopVariable);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(child, child);
  ::tcsetpgrp(STDIN_FILENO, child);
  int status = 0;
  for (;;) {
    if (stopWanted) {
      stopWanted = 0;
      ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      ::kill(child, SIGTSTP);
    }
    if (fgWanted) {
      fgWanted = 0;
      ::tcsetpgrp(STDIN_FILENO, child);
      ::kill(child, SIGCONT);
    }
    if (::waitpid(child, &status, WUNTRACED | WCONTINUED) < 0) {
      if (errno == EINTR) continue;
      return 126;
    }
    if (WIFSTOPPED(status)) {
      std::ofstream(report, std::ios::app) << "stopped " << WSTOPSIG(status) << "\n";
      if (onStop == JobShell::OnStop::wait) continue;
      if (onStop == JobShell::OnStop::fg) ::tcsetpgrp(STDIN_FILENO, child);
      onStop = onStop == JobShell::OnStop::bgThenFg ? JobShell::OnStop::fg : onStop;
      ::kill(child, SIGCONT);
      continue;
    }
    if (WIFCONTINUED(status)) {
      std::ofstream(report, std::ios::app) << "continued\n";
      continue;
    }
    break;
  }
  ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The test binary becomes the shell before any test runs when its
// environment asks for it.
[[maybe_unused]] const bool playingShell = [] {
  const char* program = std::getenv(programVariable);
  if (program == nullptr) return false;
  const char* report = std::getenv(reportVariable);
  const int onStop = std::atoi(std::getenv(onStopVariable) ? std::getenv(onStopVariable) : "0");
  ::_exit(
      runAsShell(program, report ? report : "/dev/null", static_cast<JobShell::OnStop>(onStop)));
}();

}  // namespace

JobShell::JobShell(std::string program, OnStop onStop)
    : program_(std::move(program)), onStop_(onStop) {}

std::vector<std::string> JobShell::argv() const {
  char self[4096] = {};
  const auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return {std::string(self, static_cast<std::size_t>(std::max<ssize_t>(n, 0)))};
}

std::vector<std::pair<std::string, std::string>> JobShell::env() const {
  return {{programVariable, program_},
          {reportVariable, reportPath_},
          {onStopVariable, std::to_string(static_cast<int>(onStop_))}};
}

std::string JobShell::report() const { return readFile(reportPath_); }

bool JobShell::seen(const std::string& event, int times, double limitSeconds) const {
  return waitInDirectory(
      dir_.path().string(),
      [&] {
        std::istringstream lines(report());
        int count = 0;
        for (std::string line; std::getline(lines, line);)
          if (line.rfind(event, 0) == 0) ++count;
        return count >= times;
      },
      limitSeconds);
}

bool JobShell::takeTerminalThenStop(pid_t shell) {
  return shell > 0 && ::kill(shell, SIGUSR1) == 0;
}

bool JobShell::foreground(pid_t shell) { return shell > 0 && ::kill(shell, SIGUSR2) == 0; }

}  // namespace hc11::e2e
