// hc11sim --run with our own small programs (sim/hc11sim/tests/programs):
// the emulated chip boots from the EEPROM image as the board would, its SCI
// on a terminal of its own or on a link a test client opens; and the whole
// path of a user who installs with kavlen and then talks to the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/installer_screens.h"
#include "support/process_watch.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace hc11::e2e {
namespace {

constexpr double safety = 30;  // seconds; never reached when things work

std::string program(const std::string& name) {
  return std::string(HC11_RUN_PROGRAMS) + "/" + name + ".S19";
}

// A terminal program on the link, as plainly as it can be done: raw, at
// the rate given.
class LinkClient {
 public:
  LinkClient(const std::string& path, speed_t speed) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    setSpeed(speed);
  }
  ~LinkClient() { ::close(fd_); }

  void setSpeed(speed_t speed) {
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, speed);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &t);
  }

  void send(const std::string& text) {
    if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("write failed");
  }

  // Reads until `text` has come; false if the line stays quiet first.
  bool awaitText(const std::string& text, double timeoutSeconds = safety) {
    while (received_.find(text) == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return false;
      char buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      received_.append(buf, static_cast<std::size_t>(n));
    }
    received_.erase(0, received_.find(text) + text.size());
    return true;
  }

 private:
  int fd_ = -1;
  std::string received_;
};

// hc11sim --run on a terminal of its own (so its keys and its restoring of
// the terminal are those a person meets), with its files in a private folder.
struct RunRig {
  RunRig() = default;
  RunRig(std::vector<std::string> args, bool onLink) { start(std::move(args), onLink); }

  void start(std::vector<std::string> args, bool onLink) {
    SessionSetup setup;
    setup.argv = {HC11SIM_PATH, "--run", "--log", log()};
    if (onLink) {
      setup.argv.push_back("--link");
      setup.argv.push_back(link());
      // With its keys on a terminal, hc11sim writes the log to stderr as
      // well; nothing reads this terminal while the test talks on the
      // link, so the copy goes to a file instead of filling it.
      setup.argv.insert(setup.argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>stderr.txt"});
    }
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.captureStty = true;
    setup.workDir = dir.path();
    session = std::make_unique<TerminalSession>(setup);
  }

  std::string log() const { return dir.file("run.log"); }
  std::string link() const { return dir.file("ttyRun"); }
  std::string logText() const { return readFile(log()); }
  bool awaitLog(const std::string& text) const {
    return waitInDirectory(
        dir.path(), [&] { return logText().find(text) != std::string::npos; }, safety);
  }
  void expectScreen(const std::string& text) {
    ASSERT_TRUE(session->waitForText(text)) << "no \"" << text << "\" on\n" << session->dump();
  }
  int leave() {
    session->sendKeys("\x1dq");
    const auto status = session->waitForExit();
    EXPECT_TRUE(status) << session->dump();
    EXPECT_EQ(session->sttyBefore(), session->sttyAfter()) << "the terminal was not restored";
    return status.value_or(-1);
  }

  TempDir dir{"hc11run"};
  std::unique_ptr<TerminalSession> session;
};

// The log's lines that contain `what`, each with its time in chip seconds.
std::vector<std::pair<double, std::string>> logLines(const std::string& log,
                                                     const std::string& what) {
  std::vector<std::pair<double, std::string>> found;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(what) == std::string::npos) continue;
    found.emplace_back(std::strtod(line.c_str(), nullptr), line.substr(line.find(what)));
  }
  return found;
}

TEST(SimRun, InterruptDrivenEchoOnTheE2TalksToATerminalOnTheLink) {
  RunRig rig({"--target", "e2", "--eeprom", program("echo_e2")}, true);
  ASSERT_TRUE(rig.awaitLog("keys: Ctrl-] q leaves, Ctrl-] r resets")) << rig.logText();
  ASSERT_TRUE(rig.awaitLog("its serial line is " + rig.link())) << rig.logText();
  {
    LinkClient client(rig.link(), B9600);
    ASSERT_TRUE(rig.awaitLog("the link runs at 9600 baud")) << rig.logText();
    // Typed before the program listens, keys would be lost (or overrun the
    // SCI while it sends its greeting), as on a board.
    ASSERT_TRUE(rig.awaitLog("WAI at F8")) << rig.logText();
    client.send("hello 68hc11");
    EXPECT_TRUE(client.awaitText("hello 68hc11")) << rig.logText();
    // The reset key: the program starts again and greets whoever listens.
    rig.session->sendKeys("\x1dr");
    EXPECT_TRUE(client.awaitText("echo at 9600\r\n")) << rig.logText();
  }
  {
    // At another rate than the program's the bytes are garbage, as on a board.
    LinkClient slow(rig.link(), B1200);
    ASSERT_TRUE(rig.awaitLog("the link runs at 1200 baud")) << rig.logText();
    slow.send("a");
    EXPECT_TRUE(rig.awaitLog("the terminal on the link listens at 1200: garbage to it"))
        << rig.logText();
  }
  EXPECT_EQ(rig.leave(), 0);
  EXPECT_NE(::access(rig.link().c_str(), F_OK), 0) << "the link is left behind";

  const std::string log = rig.logText();
  EXPECT_NE(log.find("MC68HC811E2 in single-chip mode runs"), std::string::npos) << log;
  EXPECT_NE(log.find("reset 1 (power on): vector FFFE -> F800"), std::string::npos) << log;
  EXPECT_NE(log.find("vector FFD6 (SCI) -> F8"), std::string::npos) << log;
  EXPECT_NE(log.find("WAI at F8"), std::string::npos) << log;
  EXPECT_NE(log.find("program says: hello 68hc11"), std::string::npos) << log;
  EXPECT_NE(log.find("reset 2 (Ctrl-] r): vector FFFE -> F800"), std::string::npos) << log;
}

TEST(SimRun, TheEchoAlsoRunsOnTheE2StartedThroughItsBootRom) {
  // As right after an installation: bootstrap mode, the boot ROM's jump to
  // F800 on a break, the SCI interrupt through the RAM slot the program fills.
  RunRig rig({"--target", "e2", "--eeprom", program("echo_e2"), "--bootstrap"}, false);
  rig.expectScreen("echo at 9600");
  rig.session->sendKeys("via the boot ROM");
  rig.expectScreen("via the boot ROM");
  EXPECT_EQ(rig.leave(), 0);
  const std::string log = rig.logText();
  EXPECT_NE(log.find("MC68HC811E2 in bootstrap mode runs"), std::string::npos) << log;
  EXPECT_NE(log.find("a break on RxD: the boot ROM jumps to the start of EEPROM"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("vector BFD6 (SCI) -> 00C4"), std::string::npos) << log;
}

TEST(SimRun, TimerInterruptWritesItsPatternToPortBEveryTenMilliseconds) {
  // Chip time runs ahead of the clock: 0.1 s of it takes a few milliseconds.
  RunRig rig({"--target", "e2", "--eeprom", program("timer_e2"), "--fast", "--run-for", "0.1"},
             false);
  const auto status = rig.session->waitForExit();
  ASSERT_TRUE(status) << rig.session->dump();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(rig.session->sttyBefore(), rig.session->sttyAfter()) << "the terminal was not restored";

  const std::string log = rig.logText();
  const auto writes = logLines(log, "PORTB ");
  const std::vector<std::string> pattern{
      "PORTB 00000001 (01)", "PORTB 00000010 (02)", "PORTB 00000100 (04)",
      "PORTB 00001000 (08)", "PORTB 00010000 (10)", "PORTB 00100000 (20)",
      "PORTB 01000000 (40)", "PORTB 10000000 (80)", "PORTB 00000001 (01)"};
  ASSERT_EQ(writes.size(), pattern.size()) << log;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].second, pattern[i]) << log;
    if (i > 0) {
      EXPECT_NEAR(writes[i].first - writes[i - 1].first, 0.010, 1e-6) << log;
    }
  }
  EXPECT_NE(log.find("vector FFE6 (OC2) -> F8"), std::string::npos) << log;
  EXPECT_NE(log.find("since reset 1: FFE6 (OC2) 9 times"), std::string::npos) << log;
  EXPECT_NE(log.find("0.1 s of chip time have run (--run-for)"), std::string::npos) << log;
}

TEST(SimRun, A1ProgramStartsThroughTheBootRomsJumpAndTalksOnTheTerminal) {
  RunRig rig({"--target", "a1", "--eeprom", program("hello_a1")}, false);
  rig.expectScreen("hc11sim: keys: Ctrl-] q leaves, Ctrl-] r resets, Ctrl-] Ctrl-] sends Ctrl-]");
  rig.expectScreen("A1 at B600");
  // Raw: keys reach the program as they are, Ctrl-C among them.
  rig.session->sendKeys("abc\x03xyz");
  rig.expectScreen("ABCXYZ");
  ASSERT_TRUE(rig.awaitLog("PORTB 00000001 (01)")) << rig.logText();
  rig.session->sendKeys("\x1dr");
  ASSERT_TRUE(rig.session->waitFor([](const ScreenModel& m) {
    int n = 0;
    for (const auto& line : m.allLines()) n += line.find("A1 at B600") != std::string::npos;
    return n == 2;
  })) << rig.session->dump();
  EXPECT_EQ(rig.leave(), 0);

  const std::string log = rig.logText();
  EXPECT_NE(log.find("MC68HC11A1 in bootstrap mode runs"), std::string::npos) << log;
  EXPECT_NE(log.find("reset 1 (power on): vector BFFE -> BF40"), std::string::npos) << log;
  EXPECT_NE(log.find("a break on RxD: the boot ROM jumps to the start of EEPROM"),
            std::string::npos)
      << log;
  // The real-time interrupt goes through the boot ROM's table (fetched at BFF0,
  // as every vector in bootstrap mode) to its RAM jump slot.
  EXPECT_NE(log.find("vector BFF0 (RTI) -> 00EB"), std::string::npos) << log;
  EXPECT_NE(log.find("program says: A1 at B600"), std::string::npos) << log;
  EXPECT_NE(log.find("reset 2 (Ctrl-] r)"), std::string::npos) << log;
}

// hc11sim's pid under the rig's shell (the session runs it through sh for
// the stty records).
std::optional<pid_t> childOf(pid_t shell) {
  std::istringstream in(
      readFile("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children"));
  pid_t pid = 0;
  if (in >> pid) return pid;
  return std::nullopt;
}

TEST(SimRun, TheTerminalIsPutBackWhenASignalEndsTheRun) {
  // SIGTERM ends the run cleanly; SIGABRT (a crash's signal) kills it, after
  // the terminal is put back, and so does every other signal that ends a
  // process by default.
  for (const int signo : {SIGTERM, SIGHUP, SIGABRT, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(::strsignal(signo));
    RunRig rig({"--target", "a1", "--eeprom", program("hello_a1")}, false);
    rig.expectScreen("A1 at B600");
    const auto child = childOf(rig.session->pid());
    ASSERT_TRUE(child);
    ASSERT_EQ(::kill(*child, signo), 0);
    const auto status = rig.session->waitForExit();
    ASSERT_TRUE(status) << rig.session->dump();
    EXPECT_EQ(rig.session->sttyBefore(), rig.session->sttyAfter())
        << "the terminal was not restored";
    if (signo == SIGTERM || signo == SIGHUP) {
      EXPECT_NE(rig.logText().find(std::string("signal ") + ::strsignal(signo) + ": leaving"),
                std::string::npos)
          << rig.logText();
    }
  }
}

TEST(SimRun, StoppedBySigtstpItPutsTheTerminalBackAndTakesItAgainWhenContinued) {
  RunRig rig({"--target", "a1", "--eeprom", program("hello_a1")}, false);
  rig.expectScreen("A1 at B600");
  const auto child = childOf(rig.session->pid());
  ASSERT_TRUE(child);
  ASSERT_TRUE(rig.session->sttyBefore());
  const std::string before = *rig.session->sttyBefore();
  ASSERT_NE(sttyOf(*child), before) << "not in raw mode";
  ASSERT_EQ(::kill(*child, SIGTSTP), 0);
  EXPECT_TRUE(eventually([&] {
    const auto state = processState(*child);
    return state && state->state == 'T';
  }));
  EXPECT_EQ(sttyOf(*child), before) << "stopped with the terminal raw";
  ASSERT_EQ(::kill(*child, SIGCONT), 0);
  EXPECT_TRUE(eventually([&] { return sttyOf(*child) != before; })) << "not raw again";
  rig.session->sendKeys("again");
  rig.expectScreen("AGAIN");
  EXPECT_EQ(rig.leave(), 0);
}

// How a run is asked to end.
enum class Ending { sigterm, sigint, sighup, runFor, ctrlQ };

const char* endingName(Ending e) {
  switch (e) {
    case Ending::sigterm:
      return "SIGTERM";
    case Ending::sigint:
      return "SIGINT";
    case Ending::sighup:
      return "SIGHUP";
    case Ending::runFor:
      return "--run-for";
    case Ending::ctrlQ:
      return "Ctrl-] q";
  }
  return "?";
}

TEST(SimRun, EveryRunEndsWhenAskedWithTheTerminalPutBack) {
  // Programs that give the loop nothing to wake it: a chip busy every
  // cycle, a runaway trapping for ever, and two waits on the SCI that
  // nothing answers (in WAI for its interrupt, polling its flag). Each at
  // the clock's pace and with --fast, each way of ending.
  struct Program {
    const char* name;
    const char* running;  // in the log once it runs
  };
  const Program programs[] = {
      {"loop_e2", "reset 1 (power on): vector FFFE -> F800"},
      {"runaway_e2", "illegal opcode at F803"},
      {"echo_e2", "WAI at F8"},
      {"slow_echo_e2", "reset 1 (power on): vector FFFE -> F800"},
  };
  for (const auto& tried : programs) {
    for (const bool fast : {false, true}) {
      for (const Ending ending :
           {Ending::sigterm, Ending::sigint, Ending::sighup, Ending::runFor, Ending::ctrlQ}) {
        SCOPED_TRACE(std::string(tried.name) + (fast ? " --fast, " : ", ") + endingName(ending));
        std::vector<std::string> args{"--target", "e2", "--eeprom", program(tried.name)};
        if (fast) args.push_back("--fast");
        if (ending == Ending::runFor) {
          // With --fast, much more chip time than the clock gives meanwhile.
          args.push_back("--run-for");
          args.push_back(fast ? "60" : "0.3");
        }
        RunRig rig(args, false);
        ASSERT_TRUE(rig.awaitLog(tried.running)) << rig.logText();
        // With --run-for it may have ended already.
        std::optional<pid_t> child;
        if (ending != Ending::runFor) {
          child = childOf(rig.session->pid());
          ASSERT_TRUE(child);
          // Let it run into whatever keeps it busy before it is asked.
          ASSERT_TRUE(eventually([&] {
            const auto state = processState(*child);
            return state && state->cpuSeconds >= (fast ? 0.1 : 0.02);
          }));
        }
        switch (ending) {
          case Ending::sigterm:
            ASSERT_EQ(::kill(*child, SIGTERM), 0);
            break;
          case Ending::sigint:
            ASSERT_EQ(::kill(*child, SIGINT), 0);
            break;
          case Ending::sighup:
            ASSERT_EQ(::kill(*child, SIGHUP), 0);
            break;
          case Ending::runFor:
            break;
          case Ending::ctrlQ:
            rig.session->sendKeys("\x1dq");
            break;
        }
        const auto status = rig.session->waitForExit(10);
        ASSERT_TRUE(status) << "still running\n" << rig.logText();
        EXPECT_EQ(*status, 0);
        ASSERT_TRUE(rig.session->sttyBefore() && rig.session->sttyAfter());
        EXPECT_EQ(*rig.session->sttyBefore(), *rig.session->sttyAfter())
            << "the terminal was not restored";
        const std::string log = rig.logText();
        const std::string said = ending == Ending::runFor  ? "of chip time have run (--run-for)"
                                 : ending == Ending::ctrlQ ? "Ctrl-] q: leaving"
                                                           : ": leaving";
        EXPECT_NE(log.find(said), std::string::npos) << log;
      }
    }
  }
}

TEST(SimRun, AnOutputThatIsNotReadDoesNotHoldItsEnd) {
  // The program sends without a pause; its standard output is a pipe that
  // nobody reads. Once the pipe is full, SIGTERM must still end hc11sim.
  TempDir dir("hc11run");
  SessionSetup setup;
  setup.argv = {"/bin/sh", "-c",
                "\"$0\" --run --target e2 --eeprom \"$1\" --fast --log run.log | sleep 120",
                HC11SIM_PATH, program("chatter_e2")};
  setup.workDir = dir.path();
  TerminalSession session(setup);
  pid_t sim = -1;
  ASSERT_TRUE(eventually([&] {
    sim = findDescendant(session.pid(), HC11SIM_PATH);
    return sim > 0;
  }));
  const pid_t reader = findDescendant(session.pid(), "/usr/bin/sleep");
  struct EndReader {
    pid_t pid;
    ~EndReader() {
      if (pid > 0) ::kill(pid, SIGTERM);
    }
  } endReader{reader};
  // A second of the computer's time with --fast is some 80 KB of output:
  // more than the pipe holds.
  ASSERT_TRUE(eventually(
      [&] {
        const auto state = processState(sim);
        return state && state->cpuSeconds >= 1.0;
      },
      30));
  ASSERT_EQ(::kill(sim, SIGTERM), 0);
  EXPECT_TRUE(eventually([&] {
    const auto state = processState(sim);
    return !state || state->state == 'Z';
  })) << "hc11sim did not end\n"
      << readFile(dir.file("run.log"));
  EXPECT_NE(readFile(dir.file("run.log")).find("signal Terminated: leaving"), std::string::npos)
      << readFile(dir.file("run.log"));
}

TEST(SimRun, ARunawaysLogStaysShort) {
  // Five minutes of chip time trapping at one address, with the stack
  // running through the ports: a few dozen lines, not one a trap.
  RunRig rig({"--target", "e2", "--eeprom", program("runaway_e2"), "--fast", "--run-for", "300"},
             false);
  const auto status = rig.session->waitForExit(60);
  ASSERT_TRUE(status) << rig.session->dump();
  EXPECT_EQ(*status, 0);
  const std::string log = rig.logText();
  EXPECT_LT(log.size(), 100'000u) << log.substr(0, 4000);
  EXPECT_EQ(countOccurrences(log, "illegal opcode at F803: the CPU traps"), 3) << log;
  // The traps after the first three, in lines of "TIME COUNT illegal
  // opcodes at F803 since T0 s, each a trap", the last one at the end.
  std::istringstream in(log);
  unsigned long long counted = 0;
  double lastAt = 0;
  for (std::string line; std::getline(in, line);) {
    double at = 0;
    unsigned long long n = 0;
    char tail[64] = {};
    if (std::sscanf(line.c_str(), "%lf %llu illegal opcodes at F803 %63[^\n]", &at, &n, tail) ==
        3) {
      counted += n;
      lastAt = at;
    }
  }
  EXPECT_GT(counted, 1'000'000u) << log;
  EXPECT_NEAR(lastAt, 300.0, 1e-3) << log;
}

TEST(SimRun, KeysFromAPipeOrAFileAllReachTheProgram) {
  // slow_echo_e2 takes 3.5 ms over each byte: keys sent at the line's rate
  // would overrun its SCI. Each is sent once the program has taken the one
  // before, so all come back, in order.
  std::string keys;
  for (int i = 0; i < 1500; ++i) {
    auto c = static_cast<char>(' ' + (i * 37) % 95);
    keys += c;
  }
  for (const bool piped : {true, false}) {
    SCOPED_TRACE(piped ? "a pipe" : "a file");
    RunRig rig;
    writeFile(rig.dir.file("keys.txt"), keys);
    SessionSetup setup;
    const std::string run = std::string(
        "\"$0\" --run --target e2 --eeprom \"$1\" --fast "
        "--run-for 10 --log run.log >echoed.txt");
    setup.argv = {"/bin/sh", "-c", piped ? "cat keys.txt | " + run : run + " <keys.txt",
                  HC11SIM_PATH, program("slow_echo_e2")};
    setup.workDir = rig.dir.path();
    TerminalSession session(setup);
    ASSERT_EQ(session.waitForExit(), 0) << session.dump();
    EXPECT_EQ(readFile(rig.dir.file("echoed.txt")), keys) << rig.logText();
  }
}

TEST(SimRun, AnErasedEepromIsReportedAsSuch) {
  RunRig rig;
  writeBinaryFile(rig.dir.file("blank.bin"), std::vector<std::uint8_t>(2048, 0xFF));
  rig.start({"--target", "e2", "--eeprom", "blank.bin", "--fast", "--run-for", "0.01"}, false);
  ASSERT_TRUE(rig.session->waitForExit()) << rig.session->dump();
  const std::string log = rig.logText();
  EXPECT_NE(
      log.find(
          "MC68HC811E2 in single-chip mode runs blank.bin (EEPROM F800-FFFF, an EEPROM image)"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("reset 1 (power on): vector FFFE -> FFFF"), std::string::npos) << log;
  EXPECT_NE(log.find("the program ran into erased EEPROM at FFFF"), std::string::npos) << log;
}

#if defined(KAVLEN_PATH)

// What the README tells a user: install with kavlen on hc11sim --cpu
// --keep-running, talk to the program on the same link; then, from the
// dump of that installation, run it again with --run.
TEST(SimRun, InstallWithKavlenThenTalkToTheProgramAndRunItFromTheDump) {
  SimProcess sim(SimSetup{HC11SIM_PATH, "e2", {"--cpu", "--keep-running"}});
  writeFile(sim.file("LATEST.S19"), readFile(program("echo_e2")));
  writeFile(sim.file("kavlen.BIN"), readFile(sourceDir() + "/envoy/kavlen.BIN"));
  {
    SessionSetup setup;
    setup.argv = {KAVLEN_PATH};
    setup.env = {{"HC11_COM1", sim.linkPath()}, {"LC_ALL", "C.UTF-8"}};
    setup.workDir = sim.directory();
    TerminalSession kavlen(setup);
    ASSERT_TRUE(kavlen.waitForText(modePrompt)) << kavlen.dump();
    kavlen.sendKeys("s");
    ASSERT_TRUE(kavlen.waitForText(exitPrompt)) << kavlen.dump();
    EXPECT_TRUE(kavlen.screen().contains("Downloading complete. 2048 bytes installed."))
        << kavlen.dump();
    kavlen.sendKeys("\x1b");
    EXPECT_EQ(kavlen.waitForExit(), 0) << kavlen.dump();
  }
  ASSERT_TRUE(sim.waitForLog("program started")) << sim.log();
  {
    // A terminal program that opens the port at the installer's settings
    // would have the board reset for an installation; the program goes on.
    LinkClient client(sim.linkPath(), B1200);
    ASSERT_TRUE(sim.waitForLog(
        "the installed program keeps running (--keep-running): no reset for this host"))
        << sim.log();
    client.setSpeed(B9600);
    client.send("typed into the installed program");
    EXPECT_TRUE(client.awaitText("typed into the installed program")) << sim.log();
  }
  EXPECT_EQ(countOccurrences(sim.log(), "reset 2 ("), 0) << sim.log();
  EXPECT_EQ(sim.stop(), 0);

  // Install, then run: the dump of the installation is the image.
  RunRig rig({"--target", "e2", "--eeprom", sim.dumpPath()}, true);
  ASSERT_TRUE(rig.awaitLog("its serial line is " + rig.link())) << rig.logText();
  {
    LinkClient client(rig.link(), B9600);
    ASSERT_TRUE(rig.awaitLog("the link runs at 9600 baud")) << rig.logText();
    ASSERT_TRUE(rig.awaitLog("WAI at F8")) << rig.logText();
    client.send("and again");
    EXPECT_TRUE(client.awaitText("and again")) << rig.logText();
  }
  EXPECT_EQ(rig.leave(), 0);
}

#endif

}  // namespace
}  // namespace hc11::e2e
