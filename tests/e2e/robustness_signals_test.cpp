// Signals reaching kavlen at every phase: SIGINT, SIGTERM and SIGHUP end the
// run with 128 + the signal, the port closed and the terminal as it was;
// SIGTSTP stops it with the terminal given back, SIGCONT resumes it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "support/e2e_rig.h"
#include "support/job_shell.h"

namespace hc11::e2e::robust {
namespace {

// --- ending signals

struct Phase {
  const char* name;
  std::vector<std::string> simArgs;
  bool portOpen;
};

// Each phase is held long enough to be hit: a board that never resets, or
// an echo held back for a minute (past the program's own 29-second limit,
// so a signal that were only seen after the echo would fail the test).
const Phase phases[] = {
    {"AtTheModePrompt", {}, false},
    {"InTheResetWait", {"--silent-after", "0", "--idle-reset", "0"}, true},
    {"InTheEnvoy", {"--late-echo", "100=60000"}, true},
    {"InTheCommands", {"--late-echo", "258=60000"}, true},
    {"InTheData", {"--late-echo", "265=60000"}, true},
};

struct Case {
  Phase phase;
  int sig;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.phase.name << ", " << sigabbrev_np(c.sig);
}

class RobustSignal : public ::testing::TestWithParam<Case> {};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Phase& p : phases)
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) cases.push_back({p, sig});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Phases, RobustSignal, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.phase.name) + "_" + sigabbrev_np(p.param.sig);
                         });

// Brings the run to the phase and returns once the program is in it.
void reach(Rig& b, const Phase& phase) {
  auto& s = *b.session;
  ASSERT_TRUE(b.shows(modePrompt));
  if (!phase.portOpen) return;
  s.sendKeys("s");
  ASSERT_TRUE(b.shows(resetPrompt));
  ASSERT_TRUE(b.sim.waitForLog("host opened the port")) << b.sim.log();
  // The sim logs a held-back echo when the byte it answers has come.
  if (phase.simArgs.size() == 2 && phase.simArgs[0] == "--late-echo") {
    ASSERT_TRUE(b.sim.waitForLog("late by 60000 ms")) << b.sim.log();
  }
}

TEST_P(RobustSignal, EndsTheRunWith128PlusTheSignal) {
  const auto& [phase, sig] = GetParam();
  Rig b(phase.simArgs);
  b.start();
  reach(b, phase);
  if (HasFatalFailure()) return;
  ASSERT_GT(b.program(), 0);
  ASSERT_EQ(::kill(b.program(), sig), 0);
  EXPECT_EQ(b.finish(20), 128 + sig) << b.session->dump();
  EXPECT_EQ(b.lastLines(1),
            (std::vector<std::string>{std::string("Stopped by SIG") + sigabbrev_np(sig) + "."}))
      << b.session->dump();
  if (phase.portOpen)
    EXPECT_TRUE(b.sim.waitForLog("host closed the port")) << b.sim.log();
  else
    EXPECT_EQ(b.sim.log().find("host opened the port"), std::string::npos) << b.sim.log();
}

// --- stop and continue

// The program runs as a job of a job-control shell (see job_shell.h), which
// leaves each stop to the test to continue.
struct StopRig {
  explicit StopRig(std::vector<std::string> simArgs) : b(std::move(simArgs)) {
    b.startAs(shell.argv(), shell.env());
  }

  // Waits until the job shell has seen `times` events of the kind.
  bool seen(const std::string& event, int times) { return shell.seen(event, times); }

  // Stops the program and checks the terminal while it is stopped, then
  // lets it go on and checks that it took the terminal back.
  void stopAndContinue(int round) {
    const std::string before = b.session->sttyBefore().value_or("?");
    const std::string running = sttyOf(b.program());
    EXPECT_NE(running, before) << "the program runs with the keyboard in its own mode";
    ASSERT_EQ(::kill(b.program(), SIGTSTP), 0);
    ASSERT_TRUE(seen("stopped " + std::to_string(SIGTSTP), round))
        << "the program did not stop by its SIGTSTP\n"
        << shell.report() << b.session->dump();
    EXPECT_EQ(processState(b.program()).value_or(ProcessState{}).state, 'T');
    EXPECT_EQ(sttyOf(b.program()), before) << "the terminal is not the shell's while stopped";
    ASSERT_EQ(::kill(b.program(), SIGCONT), 0);
    ASSERT_TRUE(seen("continued", round));
    EXPECT_TRUE(eventually([&] { return sttyOf(b.program()) == running; }))
        << "the program did not take the terminal back";
  }

  JobShell shell{KAVLEN_PATH, JobShell::OnStop::wait};
  Rig b;
};

TEST(RobustStop, AtTheModePromptTheProgramStopsAndResumes) {
  StopRig rig({});
  ASSERT_TRUE(rig.b.shows(modePrompt));
  ASSERT_GT(rig.b.program(), 0);
  rig.stopAndContinue(1);
  if (HasFatalFailure()) return;
  // It still takes keys and finishes the installation.
  rig.b.session->sendKeys("s");
  ASSERT_TRUE(rig.b.shows("Downloading complete. 40 bytes installed."));
  ASSERT_TRUE(rig.b.shows(exitPrompt));
  rig.b.session->sendKeys("\x1b");
  EXPECT_EQ(rig.b.finish(), 0);
  EXPECT_EQ(rig.b.sim.dump(), rig.b.expectedWindow());
}

TEST(RobustStop, InAnEchoWaitTheExchangeGoesOnAfterwards) {
  // The echo of data byte 5 comes 1.5 s late; the program is stopped while
  // it waits for it, and the echo waits in the line meanwhile.
  StopRig rig({"--late-echo", "265=1500"});
  ASSERT_TRUE(rig.b.shows(modePrompt));
  rig.b.session->sendKeys("s");
  ASSERT_TRUE(rig.b.sim.waitForLog("late by 1500 ms")) << rig.b.sim.log();
  ASSERT_GT(rig.b.program(), 0);
  rig.stopAndContinue(1);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(rig.b.shows("Downloading complete. 40 bytes installed."));
  ASSERT_TRUE(rig.b.shows(exitPrompt));
  rig.b.session->sendKeys("\x1b");
  EXPECT_EQ(rig.b.finish(), 0);
  EXPECT_EQ(rig.b.sim.dump(), rig.b.expectedWindow());
}

}  // namespace
}  // namespace hc11::e2e::robust
