// Every way a signal can end kavlen, in a real terminal: each signal whose
// default action ends a process ends the run as SIGINT does (farewell,
// 128 + the signal, the terminal as it was, the port's own settings back);
// a fault (SIGSEGV and the like) still puts the terminal and the port right
// before the program dies of it; a second signal during the end does too.
// Ctrl-Z when the shell has already taken the terminal back must not stop
// the program inside its handler, and the program's own terminal is refused
// as the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "support/e2e_rig.h"
#include "support/job_shell.h"

namespace hc11::e2e::robust {
namespace {

// The port is a pseudo-terminal of the test's own, not the virtual target:
// nothing ever answers, so the program stays in its reset wait, and the test
// can read the device's settings and see the last close on its side.
class OwnPort {
 public:
  OwnPort() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    path_ = ::ptsname(master_);
    // Settings of a terminal somebody uses, far from the program's.
    termios t{};
    ::tcgetattr(master_, &t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL;
    ::tcsetattr(master_, TCSANOW, &t);
    before_ = settings();
  }
  ~OwnPort() { ::close(master_); }
  OwnPort(const OwnPort&) = delete;
  OwnPort& operator=(const OwnPort&) = delete;

  const std::string& path() const { return path_; }
  // The slave's settings, as read on the master side.
  std::string settings() const {
    termios t{};
    ::tcgetattr(master_, &t);
    char text[128];
    std::snprintf(text, sizeof text, "speed %u iflag %x oflag %x lflag %x",
                  static_cast<unsigned>(::cfgetospeed(&t)), t.c_iflag, t.c_oflag, t.c_lflag);
    return text;
  }
  const std::string& settingsBefore() const { return before_; }
  // True once nobody holds the slave open any more.
  bool closedByAll(double limitSeconds = 10) const {
    return eventually(
        [&] {
          pollfd p{master_, POLLIN, 0};
          return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
        },
        limitSeconds);
  }

 private:
  int master_ = -1;
  std::string path_;
  std::string before_;
};

// kavlen in its own terminal with the port above, brought to its reset
// wait, where the port is open.
struct EndRig {
  EndRig() { b.startAs({"/usr/bin/env", "HC11_COM1=" + port.path(), KAVLEN_PATH}); }
  ::testing::AssertionResult inTheResetWait() {
    if (auto r = b.shows(modePrompt); !r) return r;
    b.session->sendKeys("s");
    if (auto r = b.shows(resetPrompt); !r) return r;
    if (b.program() <= 0) return ::testing::AssertionFailure() << "kavlen's process is not there";
    return ::testing::AssertionSuccess();
  }
  // The port is released: closed, and its own settings back.
  void expectPortReleased(const std::string& name) {
    EXPECT_TRUE(port.closedByAll()) << name << ": the port is still open";
    EXPECT_EQ(port.settings(), port.settingsBefore()) << name << ": the port's settings";
  }

  OwnPort port;
  Rig b;
};

std::string nameOf(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX)
    return sig == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  return std::string("SIG") + sigabbrev_np(sig);
}

std::vector<int> endingSignals() {
  return {SIGHUP,  SIGINT,  SIGQUIT,  SIGTERM,      SIGUSR1, SIGUSR2, SIGALRM,
          SIGPIPE, SIGXCPU, SIGXFSZ,  SIGVTALRM,    SIGPROF, SIGIO,   SIGSTKFLT,
          SIGPWR,  SIGTRAP, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
}

class EndingSignal : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(All, EndingSignal, ::testing::ValuesIn(endingSignals()),
                         [](const ::testing::TestParamInfo<int>& p) {
                           std::string name = nameOf(p.param);
                           std::replace(name.begin(), name.end(), '+', '_');
                           return name;
                         });

TEST_P(EndingSignal, EndsTheRunAsSigintDoes) {
  const int sig = GetParam();
  EndRig rig;
  ASSERT_TRUE(rig.inTheResetWait());
  ASSERT_EQ(::kill(rig.b.program(), sig), 0);
  EXPECT_EQ(rig.b.finish(20), 128 + sig) << rig.b.session->dump();
  EXPECT_EQ(rig.b.lastLines(1), (std::vector<std::string>{"Stopped by " + nameOf(sig) + "."}))
      << rig.b.session->dump();
  rig.expectPortReleased(nameOf(sig));
}

class FaultSignal : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(All, FaultSignal,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS),
                         [](const ::testing::TestParamInfo<int>& p) { return nameOf(p.param); });

TEST_P(FaultSignal, PutsTheTerminalAndThePortRightAndDiesOfIt) {
  const int sig = GetParam();
  // No core file from the program (the limit is inherited).
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  EndRig rig;
  ASSERT_TRUE(rig.inTheResetWait());
  ASSERT_EQ(::kill(rig.b.program(), sig), 0);
  EXPECT_EQ(rig.b.finish(20), 128 + sig) << rig.b.session->dump();
  // It died of the signal: the run did not end and say farewell.
  EXPECT_EQ(rig.b.session->dump().find("Stopped by"), std::string::npos) << rig.b.session->dump();
  rig.expectPortReleased(nameOf(sig));
}

// The signal mask of the process named `field` in /proc (SigIgn, SigCgt).
std::uint64_t signalSet(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  return 0;
}

TEST(IgnoredSignal, ASignalIgnoredAtTheStartStaysIgnored) {
  // As under nohup, or for a job that a shell without job control started
  // with &: SIGHUP and SIGINT are ignored when the program starts.
  OwnPort port;
  Rig b;
  b.startAs({"/bin/sh", "-c", "trap '' HUP INT; exec \"$@\"", "sh", "/usr/bin/env",
             "HC11_COM1=" + port.path(), KAVLEN_PATH});
  ASSERT_TRUE(b.shows(modePrompt));
  const pid_t program = b.program();
  ASSERT_GT(program, 0);
  const auto bit = [](int sig) { return std::uint64_t{1} << (sig - 1); };
  EXPECT_EQ(signalSet(program, "SigIgn") & (bit(SIGHUP) | bit(SIGINT)), bit(SIGHUP) | bit(SIGINT));
  EXPECT_EQ(signalSet(program, "SigCgt") & bit(SIGTERM), bit(SIGTERM)) << "the others end the run";
  b.session->sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 3);
}

TEST(SecondSignal, EndsAtOnceWithThePortReleasedAndTheTerminalRestored) {
  EndRig rig;
  ASSERT_TRUE(rig.inTheResetWait());
  const pid_t program = rig.b.program();
  // Both signals wait while the program is stopped; it continues straight
  // into one handler and, before the run can end, into the other (Linux
  // runs the handler of SIGTERM inside that of SIGINT). The second one ends
  // the program from its handler.
  ASSERT_EQ(::kill(program, SIGSTOP), 0);
  ASSERT_TRUE(
      eventually([&] { return processState(program).value_or(ProcessState{}).state == 'T'; }));
  ASSERT_EQ(::kill(program, SIGINT), 0);
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  ASSERT_EQ(::kill(program, SIGCONT), 0);
  const int status = rig.b.finish(20);
  ASSERT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status << "\n"
                                                                 << rig.b.session->dump();
  EXPECT_EQ(rig.b.lastLines(1),
            (std::vector<std::string>{"Stopped by " + nameOf(status - 128) + "."}))
      << rig.b.session->dump();
  rig.expectPortReleased("second signal");
}

TEST(OutputSignal, OutputPastTheFileSizeLimitEndsTheRunWithTheTerminalRestored) {
  // kavlen >file under a file size limit: the write past it raises SIGXFSZ,
  // whose default would kill the program with the keyboard left raw.
  OwnPort port;
  Rig b;
  b.startAs({"/bin/sh", "-c", "ulimit -f 1; out=$1; shift; exec \"$@\" >\"$out\"", "sh",
             b.sim.file("screen.txt"), "/usr/bin/env", "HC11_COM1=" + port.path(), KAVLEN_PATH});
  // The screen goes to the file; the mode key is typed ahead, should the
  // limit not be reached before the mode prompt.
  b.session->sendKeys("s");
  EXPECT_EQ(b.finish(20), 128 + SIGXFSZ) << readFile(b.sim.file("screen.txt"));
  // The screen went into the file up to the limit: it was the program that
  // wrote past it.
  EXPECT_NE(readFile(b.sim.file("screen.txt")).find("Ready to install user software"),
            std::string::npos);
}

// --- Ctrl-Z after the shell took the terminal back

// The program runs as a job of a job-control shell (see job_shell.h) that
// answers each stop as fg does, or the first one as bg does.
struct RaceRig {
  explicit RaceRig(bool bgFirst, std::vector<std::string> simArgs = {})
      : shell(KAVLEN_PATH, bgFirst ? JobShell::OnStop::bgThenFg : JobShell::OnStop::fg),
        b(std::move(simArgs)) {
    b.startAs(shell.argv(), shell.env());
  }
  // Brings the program to its mode prompt and stops it the racy way.
  ::testing::AssertionResult stopAfterTheShellTookTheTerminal() {
    if (auto r = b.shows(modePrompt); !r) return r;
    program = b.program();
    if (program <= 0) return ::testing::AssertionFailure() << "no program";
    before = b.session->sttyBefore().value_or("?");
    running = sttyOf(program);
    if (running == before) return ::testing::AssertionFailure() << "the keyboard is not raw";
    shellPid = processState(program).value_or(ProcessState{}).parent;
    if (!JobShell::takeTerminalThenStop(shellPid))
      return ::testing::AssertionFailure() << "no shell";
    return ::testing::AssertionSuccess();
  }
  bool reported(const std::string& event) { return shell.seen(event); }
  // It runs on: the installation goes through.
  void installs() {
    b.session->sendKeys("s");
    ASSERT_TRUE(b.shows("Downloading complete. 40 bytes installed."));
    ASSERT_TRUE(b.shows(exitPrompt));
    b.session->sendKeys("\x1b");
    EXPECT_EQ(b.finish(), 0);
  }

  JobShell shell;
  Rig b;
  pid_t program = -1, shellPid = -1;
  std::string before, running;
};

const std::string stoppedByTstp = "stopped " + std::to_string(SIGTSTP) + "\n";

TEST(StopRace, CtrlZAfterTheShellTookTheTerminalStopsOnceAndResumes) {
  RaceRig rig(false);
  ASSERT_TRUE(rig.stopAfterTheShellTookTheTerminal());
  // It stopped by the SIGTSTP, not by a SIGTTOU in its handler, and it
  // gave the terminal back before it stopped.
  ASSERT_TRUE(rig.reported("stopped")) << "the program did not stop\n" << rig.b.session->dump();
  EXPECT_EQ(rig.shell.report().substr(0, stoppedByTstp.size()), stoppedByTstp);
  ASSERT_TRUE(rig.reported("continued"));
  EXPECT_TRUE(eventually([&] { return sttyOf(rig.program) == rig.running; }))
      << "the program did not take the terminal back";
  rig.installs();
  EXPECT_EQ(rig.shell.report(), stoppedByTstp + "continued\n") << "it stopped only once";
}

TEST(StopRace, ContinuedInTheBackgroundItLeavesTheTerminalToTheShell) {
  RaceRig rig(true);
  ASSERT_TRUE(rig.stopAfterTheShellTookTheTerminal());
  ASSERT_TRUE(rig.reported("continued")) << rig.b.session->dump();
  // Running in the background: the terminal keeps the shell's settings,
  // and the program is not stopped for trying to change them.
  EXPECT_TRUE(
      eventually([&] { return processState(rig.program).value_or(ProcessState{}).state != 'T'; }));
  EXPECT_EQ(sttyOf(rig.program), rig.before);
  EXPECT_EQ(rig.shell.report(), stoppedByTstp + "continued\n");
  // fg: the terminal to the job and SIGCONT (to a running process, so the
  // shell sees no new event); the program takes the terminal again.
  ASSERT_TRUE(JobShell::foreground(rig.shellPid));
  EXPECT_TRUE(eventually([&] { return sttyOf(rig.program) == rig.running; }))
      << "the program did not take the terminal back";
  rig.installs();
  EXPECT_EQ(rig.shell.report(), stoppedByTstp + "continued\n");
}

TEST(StopRace, EndedInTheBackgroundItEndsWithoutStoppingOnTheTerminal) {
  // kill %1 for a job that runs in the background: the run ends, and putting
  // the terminal's settings back from the background does not stop it
  // (SIGTTOU) on its way out.
  RaceRig rig(true);
  ASSERT_TRUE(rig.stopAfterTheShellTookTheTerminal());
  ASSERT_TRUE(rig.reported("continued")) << rig.b.session->dump();
  ASSERT_TRUE(
      eventually([&] { return processState(rig.program).value_or(ProcessState{}).state != 'T'; }));
  ASSERT_EQ(::kill(rig.program, SIGTERM), 0);
  EXPECT_EQ(rig.b.finish(20), 128 + SIGTERM) << rig.b.session->dump();
  EXPECT_EQ(rig.shell.report(), stoppedByTstp + "continued\n") << "it stopped on its way out";
}

TEST(StopRace, KeysTypedWhileItRunsInTheBackgroundWaitForItsNextPrompt) {
  // Sent to the background in the middle of the pass, the echo of data
  // byte 5 held back for 1.5 s. A key typed then is left in the terminal:
  // reading it from the background would stop the program (SIGTTIN) in the
  // middle of the pass. The pass goes on; the exit prompt, which needs a
  // key, stops it for input as a shell's background job is stopped.
  RaceRig rig(true, {"--late-echo", "265=1500"});
  ASSERT_TRUE(rig.b.shows(modePrompt));
  rig.b.session->sendKeys("s");
  ASSERT_TRUE(rig.b.sim.waitForLog("fault: echo 265")) << rig.b.sim.log();
  rig.program = rig.b.program();
  rig.shellPid = processState(rig.program).value_or(ProcessState{}).parent;
  ASSERT_TRUE(JobShell::takeTerminalThenStop(rig.shellPid));
  ASSERT_TRUE(rig.reported("continued")) << rig.b.session->dump();
  // The terminal has the shell's settings now: a line, ended by Enter.
  rig.b.session->sendKeys("x\r");
  const std::string stoppedForInput = "stopped " + std::to_string(SIGTTIN);
  ASSERT_TRUE(rig.reported(stoppedForInput))
      << rig.shell.report() << "state " << processState(rig.program).value_or(ProcessState{}).state
      << "\n"
      << rig.b.sim.log() << rig.b.session->dump();
  EXPECT_TRUE(rig.b.logHas("data 40 bytes")) << "stopped in the middle of the pass\n"
                                             << rig.b.sim.log();
  // The shell answered as fg: the keys are read at the exit prompt, ESC
  // ends.
  ASSERT_TRUE(rig.shell.seen("continued", 2));
  ASSERT_TRUE(rig.b.shows(exitPrompt));
  rig.b.session->sendKeys("\x1b");
  EXPECT_EQ(rig.b.finish(), 0);
  EXPECT_EQ(rig.shell.report(), stoppedByTstp + "continued\n" + stoppedForInput + "\ncontinued\n");
  EXPECT_EQ(rig.b.sim.dump(), rig.b.expectedWindow());
}

// --- keys typed ahead

TEST(TypedAheadKeys, AnEscAfterOtherKeysIsSeenWithoutMoreKeyPresses) {
  // Letters, a function key and ESC arrive in one read at the reset prompt:
  // the keyboard takes them all at once, and the wait must not block with
  // them still waiting.
  EndRig rig;  // nothing ever resets: only the ESC can end the reset wait
  ASSERT_TRUE(rig.inTheResetWait());
  rig.b.session->sendKeys("abc\x1b[11~\x1b");
  EXPECT_EQ(rig.b.finish(20), 3) << rig.b.session->dump();
  rig.expectPortReleased("ESC");
}

TEST(TypedAheadKeys, EscAndPTypedApartDuringTheDownloadAreEscThenPAtTheRetryPrompt) {
  // ESC while the envoy goes down the line (its 100th echo held back for
  // 2.5 s), P once the envoy is down; the first data pass fails (a cell
  // keeps none of its bits), so both are read at the retry prompt. ESC
  // retries and P answers the next mode prompt: hard programming.
  Rig b({"--late-echo", "100=2500:1", "--stuck", "F805=00:1"});
  auto& s = b.start();
  ASSERT_TRUE(b.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(b.sim.waitForLog("fault: echo 100")) << b.sim.log();
  s.sendKeys("\x1b");
  ASSERT_TRUE(b.sim.waitForLog("boot 256 bytes")) << b.sim.log();
  s.sendKeys("p");
  ASSERT_TRUE(b.shows("Downloading complete. 40 bytes installed.")) << b.sim.log();
  EXPECT_TRUE(b.session->screen().contains(retryPrompt)) << b.session->dump();
  EXPECT_TRUE(b.logHas("mode 10 (hard, 10 ms a cell)")) << b.sim.log();
  ASSERT_TRUE(b.shows(exitPrompt));
  s.sendKeys("\x1b");
  EXPECT_EQ(b.finish(), 0);
  EXPECT_EQ(b.sim.dump(), b.expectedWindow());
}

// --- the program's own terminal as the port

TEST(OwnTerminal, IsRefusedAsThePortWithTheOpenFailuresReport) {
  const struct {
    const char* name;
    std::vector<std::string> argv;
  } cases[] = {
      {"/dev/tty", {"/usr/bin/env", "HC11_COM1=/dev/tty", KAVLEN_PATH}},
      {"the terminal by its name", {"/bin/sh", "-c", "HC11_COM1=$(tty) exec \"$0\"", KAVLEN_PATH}},
  };
  for (const auto& c : cases) {
    Rig b;
    b.startAs(c.argv);
    ASSERT_TRUE(b.shows(modePrompt)) << c.name;
    b.session->sendKeys("s");
    ASSERT_TRUE(b.shows(exitPrompt)) << c.name;
    EXPECT_EQ(b.lastLines(3),
              (std::vector<std::string>{
                  "File already open, unable to transmit data to HC11 properly.", "", exitPrompt}))
        << c.name << "\n"
        << b.session->dump();
    // ESC still reaches the program: the terminal stayed its keyboard.
    b.session->sendKeys("\x1b");
    EXPECT_EQ(b.finish(), 1) << c.name;
  }
}

}  // namespace
}  // namespace hc11::e2e::robust
