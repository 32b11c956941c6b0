#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process_watch.h"

namespace hc11::e2e {

namespace {

// The pidfds of the simulators started and not yet reaped, for a signal
// handler: a slot holds 0 or a descriptor + 1.
constexpr std::size_t simSlots = 256;
std::array<std::atomic<int>, simSlots> liveSims{};

void noteSim(int pidFd) {
  for (auto& slot : liveSims) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, pidFd + 1)) return;
  }
}

void forgetSim(int pidFd) {
  for (auto& slot : liveSims) {
    int held = pidFd + 1;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

// Only async-signal-safe calls: a pidfd signals the very process it was
// opened for, even once its pid could have been reused.
void endSimsAndDie(int signo) {
  for (auto& slot : liveSims) {
    const int held = slot.load();
    if (held > 0) ::syscall(SYS_pidfd_send_signal, held - 1, SIGTERM, nullptr, 0);
  }
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

}  // namespace

void endSimulatorsOnSignal() {
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = endSimsAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(signo, &action, nullptr);
  }
}

int countOccurrences(std::string_view haystack, std::string_view needle) {
  int n = 0;
  // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
  for (auto pos = haystack.find(needle); pos != std::string_view::npos;
       pos = haystack.find(needle, pos + 1))
    ++n;
  return n;
}

SimProcess::SimProcess(SimSetup setup, double startTimeoutSeconds) : dir_("hc11sim") {
  std::vector<std::string> argv = {
      setup.simPath, "--target", setup.target, "--link",           linkPath(),      "--log",
      logPath(),     "--dump",   dumpPath(),   "--turnaround-csv", turnaroundPath()};
  argv.insert(argv.end(), setup.extraArgs.begin(), setup.extraArgs.end());
  // No terminal on stdin, so no keyboard handling and no log on stderr.
  pid_ = spawnProcess(argv, outputPath());
  if (pid_ < 0)
    throw std::runtime_error("cannot start " + setup.simPath + ": " + std::strerror(errno));
  pidFd_ = openPidFd(pid_);
  if (pidFd_ < 0) throw std::runtime_error("pidfd_open failed");
  noteSim(pidFd_);

  const std::string link = linkPath();
  auto linkThere = [&] {
    struct stat st {};
    return ::lstat(link.c_str(), &st) == 0;
  };
  if (!waitInDirectory(dir_.path(), linkThere, startTimeoutSeconds, pidFd_)) {
    // Arguments it refused, typically; the caller may want the status.
    if (waitForExit(1)) return;
    throw std::runtime_error("hc11sim did not make its link: " + readFile(outputPath()));
  }
}

SimProcess::~SimProcess() {
  if (!status_) {
    ::kill(pid_, SIGTERM);
    if (!waitForExit(5)) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  if (pidFd_ >= 0) {
    forgetSim(pidFd_);
    ::close(pidFd_);
  }
}

std::vector<long long> SimProcess::turnarounds() const {
  std::vector<long long> values;
  std::istringstream in(readFile(turnaroundPath()));
  long long v = 0;
  while (in >> v) values.push_back(v);
  return values;
}

bool SimProcess::waitForLog(std::string_view text, double timeoutSeconds, int times) const {
  // The log only grows, so each look reads just what was added.
  std::string seen;
  std::ifstream in;
  auto look = [&] {
    if (!in.is_open()) in.open(logPath(), std::ios::binary);
    if (!in.is_open()) return false;
    // The previous look ended at end of file, and without clearing that state every later read
    // would fail at once.
    in.clear();
    char buf[8192];
    // A short last read fails but still delivers bytes, hence the gcount test.
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
      seen.append(buf, static_cast<std::size_t>(in.gcount()));
    // Counting over all the text so far also finds a match that was split between two looks.
    return countOccurrences(seen, text) >= times;
  };
  return waitInDirectory(dir_.path(), look, timeoutSeconds, status_ ? -1 : pidFd_);
}

std::optional<int> SimProcess::waitForExit(double timeoutSeconds) {
  if (status_) return status_;
  pollfd p{pidFd_, POLLIN, 0};
  // A pidfd turns readable when the process ends, so the waitpid below does not block. A failed
  // poll gives the same empty result as a timeout.
  if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return std::nullopt;
  int st = 0;
  if (::waitpid(pid_, &st, 0) != pid_) return std::nullopt;
  // A child killed by SIGTERM, signal 15, gives 143.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

std::optional<int> SimProcess::stop(double timeoutSeconds) {
  if (!status_) ::kill(pid_, SIGTERM);
  return waitForExit(timeoutSeconds);
}

}  // namespace hc11::e2e
