// hc11_bench ended by a signal while its simulators run: they end too, and
// none is left serving a link that nobody will open again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace hc11::e2e {
namespace {

TEST(BenchSignals, TheSimulatorsEndWithTheBench) {
  if (::access(HC11_BENCH_PATH, X_OK) != 0) GTEST_SKIP() << "needs hc11_bench (make build)";
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signo));
    TempDir out("hc11bench");
    // Only the section that holds a simulator for a long wait: CPU in the
    // reset wait.
    const pid_t bench =
        spawnProcess({HC11_BENCH_PATH, "--out", out.path(), "--skip-wire", "--skip-turnaround",
                      "--skip-calls", "--skip-instructions", "--idle-seconds", "60"},
                     out.file("bench.out"));
    ASSERT_GT(bench, 0);
    struct Reap {
      pid_t pid;
      ~Reap() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
      }
    } reap{bench};
    pid_t sim = -1;
    ASSERT_TRUE(eventually(
        [&] {
          sim = findDescendant(bench, HC11SIM_PATH);
          return sim > 0;
        },
        30))
        << readFile(out.file("bench.out"));
    ASSERT_EQ(::kill(bench, signo), 0);
    ASSERT_TRUE(eventually(
        [&] {
          const auto state = processState(bench);
          return !state || state->state == 'Z';
        },
        30));
    // Not a child of this test: gone, or a zombie for its new parent to reap.
    EXPECT_TRUE(eventually(
        [&] {
          const auto state = processState(sim);
          return !state || state->state == 'Z';
        },
        30))
        << "hc11sim " << sim << " outlived the bench";
    int status = 0;
    ASSERT_EQ(::waitpid(bench, &status, 0), bench);
    reap.pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << status;
  }
}

}  // namespace
}  // namespace hc11::e2e
