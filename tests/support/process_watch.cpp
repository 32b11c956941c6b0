/*
 * Starts child processes and observes them from outside, through /proc and the settings of their
 * terminal. findDescendant() combines the pieces: exeOf() picks the candidates and processState()
 * climbs from each towards the ancestor. Each answer is a snapshot of something that may vanish
 * meanwhile, so a lookup that fails gives an empty result or -1, and eventually() repeats a check
 * until the awaited state appears.
 */
#include "support/process_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace hc11::e2e {

pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& output,
                   bool searchPath) {
  // The spawn call takes a null-terminated array of non-const pointers. They point into this copy,
  // so it must stay alive and unchanged until the call returns.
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
    // Duplicating descriptor 1 makes both streams share one file offset; opening the file a second
    // time would let them overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  const int rc = searchPath ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                            : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // The spawn functions return the error number instead of setting errno, which callers of this
    // function read.
    errno = rc;
    return -1;
  }
  return pid;
}

std::optional<ProcessState> processState(pid_t pid) {
  // Read with read(2): a process that ends between the open and the read
  // makes it fail with ESRCH, which an ifstream turns into an exception.
  std::string text;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // The command name may hold blanks and parentheses; the fields start after
  // the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  ProcessState s;
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  // Field n sits at f[n - 3], so the last one used, field 22, is f[19] and needs 20 entries.
  if (f.size() < 20) return std::nullopt;
  // f[0] is field 3 of proc(5): state; 4 ppid; 14 utime; 15 stime; 22 starttime.
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  s.state = f[0][0];
  s.parent = static_cast<pid_t>(std::stol(f[1]));
  // Both times are in clock ticks: at 100 ticks a second, 250 user and 50 system ticks make 3
  // seconds.
  s.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / tick;
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  // The start time is counted in ticks since boot, hence the subtraction from the uptime.
  s.ageSeconds = uptime - std::stod(f[19]) / tick;
  return s;
}

std::string exeOf(pid_t pid) {
  char target[4096] = {};
  // readlink adds no terminator, so its return value sets the string's length.
  const auto n =
      ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

pid_t findDescendant(pid_t ancestor, const std::string& program) {
  char real[4096];
  // The exe link holds a resolved path, so `program` has its symbolic links resolved too before
  // the two are compared.
  const std::string wanted = ::realpath(program.c_str(), real) ? real : program;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Entries that are not wholly a number, such as "self", are not processes.
    if (*end != '\0' || pid <= 0 || exeOf(static_cast<pid_t>(pid)) != wanted) continue;
    // Climbs parent by parent, so shells or wrappers in between do not matter. Reaching process 1,
    // or a process that has gone, drops only this candidate.
    for (pid_t p = static_cast<pid_t>(pid); p > 1;) {
      const auto s = processState(p);
      if (!s) break;
      if (s->parent == ancestor) {
        found = static_cast<pid_t>(pid);
        break;
      }
      p = s->parent;
    }
    if (found > 0) break;
  }
  ::closedir(proc);
  return found;
}

std::string sttyOf(pid_t pid) {
  char tty[256] = {};
  if (::readlink(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), tty, sizeof tty - 1) <= 0)
    return "";
  // stty acts on its standard input, so the terminal's path is redirected there.
  const std::string command = std::string("stty -g <") + tty + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool eventually(const std::function<bool()>& condition, double limitSeconds) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long>(limitSeconds * 1000));
  for (;;) {
    // Tested before the deadline, so the condition is checked at least once even with a limit of
    // 0, and once more after the last sleep.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace hc11::e2e
