// kavlen with its standard output closed (kavlen >&-) or going into a pipe
// whose reader leaves after ten bytes (kavlen | head -c 10), keys from a
// pipe: writes that fail must not kill it by SIGPIPE; it installs and ends
// with its own status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/e2e_rig.h"

extern char** environ;

namespace hc11::e2e::robust {
namespace {

enum class Output { closed, tenBytesRead };

// kavlen started as a shell would start it in a pipeline, with its signal
// dispositions at their defaults whatever the test runner has.
class PipedRun {
 public:
  PipedRun(Rig& b, Output output) {
    int keys[2], out[2];
    if (::pipe2(keys, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, b.sim.directory().c_str());
    posix_spawn_file_actions_adddup2(&actions, keys[0], 0);
    if (output == Output::closed)
      posix_spawn_file_actions_addclose(&actions, 1);
    else
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> env{"HC11_COM1=" + b.sim.linkPath(), "LC_ALL=C.UTF-8"};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "HC11_COM1=", 10) != 0 && std::strncmp(*e, "LC_ALL=", 7) != 0)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KAVLEN_PATH;
    char* argv[] = {program.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(keys[0]);
    ::close(out[1]);
    keys_ = keys[1];
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(rc)));
    pidFd_ = openPidFd(pid_);
  }
  ~PipedRun() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {keys_, out_, pidFd_})
      if (fd >= 0) ::close(fd);
  }

  int pidFd() const { return pidFd_; }
  void key(char c) { ASSERT_EQ(::write(keys_, &c, 1), 1); }

  // Reads `n` bytes of the program's output, then closes the pipe's only
  // reading end, as head does when it has what it wants.
  std::string readThenLeave(std::size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 30'000) <= 0) break;
      char buf[64];
      const auto r = ::read(out_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    ::close(out_);
    out_ = -1;
    return got;
  }

  // The raw wait status, once the program has ended.
  std::optional<int> wait(double limitSeconds = 30) {
    pollfd p{pidFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limitSeconds * 1000)) <= 0) return std::nullopt;
    int st = 0;
    if (::waitpid(pid_, &st, 0) != pid_) return std::nullopt;
    status_ = st;
    return st;
  }

 private:
  pid_t pid_ = -1;
  int pidFd_ = -1, keys_ = -1, out_ = -1;
  std::optional<int> status_;
};

void PrintTo(Output o, std::ostream* os) {
  *os << (o == Output::closed ? "closed" : "ten bytes read");
}

class RobustOutput : public ::testing::TestWithParam<Output> {};

INSTANTIATE_TEST_SUITE_P(Ways, RobustOutput,
                         ::testing::Values(Output::closed, Output::tenBytesRead),
                         [](const ::testing::TestParamInfo<Output>& p) {
                           return std::string(p.param == Output::closed
                                                  ? "StdoutClosed"
                                                  : "PipeReaderLeavesAfter10Bytes");
                         });

TEST_P(RobustOutput, TheProgramInstallsAndEndsWithItsStatus) {
  // Writing keys to a program that has died must fail the test, not kill it.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  {
    Rig b;
    PipedRun run(b, GetParam());
    if (GetParam() == Output::tenBytesRead) {
      EXPECT_EQ(run.readThenLeave(10).size(), 10u);
    }
    run.key('s');
    // The exit prompt comes once the pass has ended; ESC answers it. The
    // wait ends early should the program end before.
    const bool passEnded = waitInDirectory(
        b.sim.directory(), [&] { return b.sim.log().find("data 40 bytes") != std::string::npos; },
        30, run.pidFd());
    if (passEnded) run.key('\x1b');
    const auto st = run.wait();
    ASSERT_TRUE(st) << "the program did not end";
    EXPECT_FALSE(WIFSIGNALED(*st)) << "killed by signal " << WTERMSIG(*st);
    ASSERT_TRUE(passEnded) << b.sim.log();
    ASSERT_TRUE(WIFEXITED(*st));
    EXPECT_EQ(WEXITSTATUS(*st), 0);
    EXPECT_TRUE(b.sim.waitForLog("host closed the port")) << b.sim.log();
    EXPECT_EQ(b.sim.dump(), b.expectedWindow());
  }
  ::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace hc11::e2e::robust
