// The end-to-end robustness tests' bench: kavlen on a pseudo-terminal of
// its own against hc11sim, with what those tests look at from outside the
// program: its process (found under the terminal's shell), its CPU time,
// and the terminal's settings while it runs. Included only by the
// tests/e2e/robustness_*_test.cpp files, which have the e2e harness.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/installer_screens.h"
#include "support/sim_process.h"
#include "support/srecords.h"
#include "support/terminal_session.h"

namespace hc11::e2e::robust {

// S1 records of up to 16 bytes from F800 (values i*13+5); the data
// appended to `data`.
inline std::string srecords(int count, std::string& data) {
  const std::string bytes = test::patternBytes(count, 13, 5);
  data += bytes;
  return test::srecords(bytes);
}

// Any 256 bytes do: hc11sim models the envoy's protocol, not its code.
inline std::vector<std::uint8_t> testEnvoy() {
  std::vector<std::uint8_t> e(256);
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return e;
}

// What /proc tells of a process.
struct ProcessState {
  char state = '?';  // R, S, T (stopped), Z...
  pid_t parent = 0;
  double cpuSeconds = 0;  // user + system
  double ageSeconds = 0;  // since it started
};

inline std::optional<ProcessState> processState(pid_t pid) {
  // Read with read(2): a process that ends between the open and the read
  // makes it fail with ESRCH, which an ifstream turns into an exception.
  std::string text;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // The command name may hold blanks and parentheses; the fields start after
  // the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  ProcessState s;
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  if (f.size() < 20) return std::nullopt;
  // f[0] is field 3 of proc(5): state; 4 ppid; 14 utime; 15 stime; 22 starttime.
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  s.state = f[0][0];
  s.parent = static_cast<pid_t>(std::stol(f[1]));
  s.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / tick;
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  s.ageSeconds = uptime - std::stod(f[19]) / tick;
  return s;
}

inline std::string exeOf(pid_t pid) {
  char target[4096] = {};
  const auto n =
      ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

// The process running `program` below `ancestor`, or -1. Tests run side by
// side, so the program's name alone does not tell which one is ours.
inline pid_t findDescendant(pid_t ancestor, const std::string& program) {
  char real[4096];
  const std::string wanted = ::realpath(program.c_str(), real) ? real : program;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || exeOf(static_cast<pid_t>(pid)) != wanted) continue;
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

// `stty -g` of the terminal on the process's standard input, read from
// outside the program.
inline std::string sttyOf(pid_t pid) {
  char tty[256] = {};
  if (::readlink(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), tty, sizeof tty - 1) <= 0)
    return "";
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

// Re-checks `condition` every few milliseconds until it holds, for things
// that give no event to wait on (a process's state in /proc). The limit is
// only a safety net.
inline bool eventually(const std::function<bool()>& condition, double limitSeconds = 10) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long>(limitSeconds * 1000));
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One kavlen run: the sim with its faults, a working directory (the sim's)
// with LATEST.S19 and kavlen.BIN, the program in its own terminal.
struct Bench {
  explicit Bench(std::vector<std::string> simArgs, int bytes = 40)
      : sim(SimSetup{HC11SIM_PATH, "e2", withEnvoy(std::move(simArgs))}) {
    std::ofstream(sim.file("LATEST.S19"), std::ios::binary) << srecords(bytes, data);
    writeBinaryFile(sim.file("kavlen.BIN"), testEnvoy());
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  std::vector<std::string> withEnvoy(std::vector<std::string> args) {
    writeBinaryFile(envoyDir.file("kavlen.BIN"), testEnvoy());
    args.push_back("--envoy");
    args.push_back(envoyDir.file("kavlen.BIN"));
    return args;
  }

  // `argv` empty: kavlen itself.
  TerminalSession& start(std::vector<std::string> argv = {},
                         std::vector<std::pair<std::string, std::string>> env = {}) {
    SessionSetup setup;
    setup.argv = argv.empty() ? std::vector<std::string>{KAVLEN_PATH} : argv;
    setup.env = {{"HC11_COM1", sim.linkPath()}, {"LC_ALL", "C.UTF-8"}};
    setup.env.insert(setup.env.end(), env.begin(), env.end());
    setup.workDir = sim.directory();
    setup.captureStty = true;
    session = std::make_unique<TerminalSession>(setup);
    return *session;
  }

  // Waits for `text` on the screen; false (and the screen in the failure
  // message) when it does not come.
  ::testing::AssertionResult shows(const std::string& text, double limit = 30) {
    if (session->waitForText(text, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\" on\n"
                                         << session->dump() << "sim log:\n"
                                         << sim.log();
  }

  // kavlen's process; it runs below the shell that records the terminal's
  // settings.
  pid_t program() {
    if (pid < 0) pid = findDescendant(session->pid(), KAVLEN_PATH);
    return pid;
  }

  // The program has not spun: its CPU time is a small part of its life so
  // far. Generous, because sanitizers and a loaded machine slow the start;
  // a spin through any of the second-long waits these runs contain uses
  // that second in full.
  void expectLittleCpu() {
    const auto s = processState(program());
    ASSERT_TRUE(s) << "kavlen's process is not there";
    EXPECT_LT(s->cpuSeconds, 0.25 * s->ageSeconds + 0.3)
        << "CPU " << s->cpuSeconds << " s in " << s->ageSeconds << " s";
  }

  // Waits for the end; the terminal must be as it was before the program.
  int finish(double limit = 30) {
    const auto status = session->waitForExit(limit);
    EXPECT_TRUE(status) << "the program did not end\n" << session->dump();
    EXPECT_TRUE(session->sttyBefore() && session->sttyAfter());
    EXPECT_EQ(session->sttyBefore(), session->sttyAfter()) << "the terminal was not restored";
    return status.value_or(-1);
  }

  // The last `n` rows of the screen that hold something, blank rows between
  // them kept.
  std::vector<std::string> lastLines(std::size_t n) const {
    auto rows = session->screenLines();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    if (rows.size() > n) rows.erase(rows.begin(), rows.end() - static_cast<long>(n));
    return rows;
  }

  TempDir envoyDir{"hc11robust"};
  std::string data;
  SimProcess sim;
  std::unique_ptr<TerminalSession> session;
  pid_t pid = -1;
};

inline std::vector<std::uint8_t> window(const std::string& data) {
  std::vector<std::uint8_t> w(2048, 0xFF);
  for (std::size_t i = 0; i < data.size(); ++i) w[i] = static_cast<std::uint8_t>(data[i]);
  return w;
}

}  // namespace hc11::e2e::robust
