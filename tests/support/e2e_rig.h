// One end-to-end run: kavlen or tormid in a terminal of its own against
// hc11sim on a pseudo-terminal, in a working directory (the sim's) with
// LATEST.S19 and our envoy. The target is either hc11sim's protocol model or
// its emulated chip (--cpu), where our envoy really runs and every echo is
// what it read back from the emulated EEPROM. Only the end-to-end tests
// include this: it needs the paths of the programs under test
// (HC11SIM_PATH, KAVLEN_PATH, TORMID_PATH), which their CMake file defines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/installer_screens.h"
#include "support/process_watch.h"
#include "support/sim_process.h"
#include "support/srecords.h"
#include "support/terminal_session.h"

namespace hc11::e2e {

// What the installer talks to.
enum class Target {
  model,  // hc11sim's protocol model of a board running an envoy
  chip,   // hc11sim --cpu: the emulated 68HC11 running our envoy
};

inline std::string targetName(Target t) { return t == Target::model ? "Model" : "Chip"; }
inline void PrintTo(Target t, std::ostream* os) { *os << targetName(t); }

// A program that stays where it is (BRA *), then filler i*7+1: once the
// envoy starts it, it sends nothing that a retry could take for the sign of
// life of a reset.
inline std::string quietProgram(int size) {
  std::string bytes = test::patternBytes(size, 7, 1);
  if (size >= 2) bytes.replace(0, 2, "\x20\xFE");
  return bytes;
}

struct RigSetup {
  bool tormid = false;
  Target target = Target::model;
  std::vector<std::string> simArgs{};
  // The program installed: LATEST.S19 holds these bytes from the window's
  // start, unless `source` gives the file's text as it is.
  std::string data = quietProgram(40);
  std::string source{};
  bool noSource = false;  // no LATEST.S19 at all (the test makes its own)
  bool withEnvoy = true;  // our envoy beside LATEST.S19
};

class Rig {
 public:
  explicit Rig(RigSetup setup)
      : setup_(std::move(setup)),
        programPath(setup_.tormid ? TORMID_PATH : KAVLEN_PATH),
        envoyName(setup_.tormid ? "tormid.BIN" : "kavlen.BIN"),
        data(setup_.data),
        sim(SimSetup{HC11SIM_PATH, setup_.tormid ? "a1" : "e2", simArgs()}) {
    if (!setup_.noSource)
      writeFile(sim.file("LATEST.S19"),
                setup_.source.empty() ? test::srecords(data, base()) : setup_.source);
    if (setup_.withEnvoy) writeFile(sim.file(envoyName), readFile(envoyPath()));
  }
  // kavlen against the protocol model with these faults.
  explicit Rig(std::vector<std::string> faults = {})
      : Rig(RigSetup{.simArgs = std::move(faults)}) {}
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Our envoy as the build assembled it; the sim checks that it got it.
  std::string envoyPath() const { return sourceDir() + "/envoy/" + envoyName; }
  unsigned base() const { return setup_.tormid ? 0xB600 : 0xF800; }
  std::size_t capacity() const { return setup_.tormid ? 512 : 2048; }
  Target target() const { return setup_.target; }

  // The program with `args` after its name, in a terminal of its own.
  TerminalSession& start(std::vector<std::string> args = {},
                         std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> argv{programPath};
    argv.insert(argv.end(), args.begin(), args.end());
    return startAs(std::move(argv), std::move(env));
  }
  // `argv` in the terminal instead of the program itself (a wrapper that
  // runs it).
  TerminalSession& startAs(std::vector<std::string> argv,
                           std::vector<std::pair<std::string, std::string>> env = {}) {
    SessionSetup s;
    s.argv = std::move(argv);
    s.env = {{"HC11_COM1", sim.linkPath()}, {"LC_ALL", "C.UTF-8"}};
    s.env.insert(s.env.end(), env.begin(), env.end());
    s.workDir = sim.directory();
    s.captureStty = true;
    session = std::make_unique<TerminalSession>(s);
    return *session;
  }

  // Waits for `text` on the screen; false, with the screen and the sim's
  // log in the failure message, when it does not come.
  ::testing::AssertionResult shows(const std::string& text, double limit = 30) {
    if (session->waitForText(text, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\" on\n"
                                         << session->dump() << "sim log:\n"
                                         << sim.log();
  }

  // Waits for the end; the terminal must be as it was before the program.
  int finish(double limit = 30) {
    const auto status = session->waitForExit(limit);
    EXPECT_TRUE(status) << "the program did not end\n" << session->dump();
    EXPECT_TRUE(session->sttyBefore() && session->sttyAfter());
    EXPECT_EQ(session->sttyBefore(), session->sttyAfter()) << "the terminal was not restored";
    return status.value_or(-1);
  }

  // The run a person makes: the mode key, the installation, ESC at the end.
  // Returns the exit status.
  int installWith(const std::string& key) {
    auto& s = start();
    EXPECT_TRUE(shows(modePrompt));
    s.sendKeys(key);
    EXPECT_TRUE(shows(exitPrompt));
    s.sendKeys("\x1b");
    return finish();
  }

  // The last `n` rows of the screen that hold something, blank rows between
  // them kept.
  std::vector<std::string> lastLines(std::size_t n) const {
    auto rows = session->screenLines();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    if (rows.size() > n) rows.erase(rows.begin(), rows.end() - static_cast<long>(n));
    return rows;
  }

  bool logHas(const std::string& text) const { return sim.log().find(text) != std::string::npos; }

  // On the emulated chip, after a retry: the program installed by the
  // second data pass has started. The first pass's program may or may not
  // have started before the retry's reset cut the envoy's vector list
  // short, so the starts are counted from the second pass on.
  ::testing::AssertionResult secondPassProgramStarted() const {
    if (!sim.waitForLog("data pass 2 complete"))
      return ::testing::AssertionFailure() << "no second data pass\n" << sim.log();
    const std::string log = sim.log();
    const int startsBefore =
        countOccurrences(log.substr(0, log.find("data pass 2 complete")), "program started");
    if (sim.waitForLog("program started", 30, startsBefore + 1))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the second pass's program did not start\n"
                                         << sim.log();
  }

  // What the EEPROM window holds after `installed` was installed into an
  // erased one: those bytes, FF beyond them; on the emulated 811E2, when the
  // program stops short of FFD6, our envoy adds the default vector list
  // (vector k at FFD6 + 2k points at the jump slot 00C4 + 3k, reset at
  // F800).
  std::vector<std::uint8_t> expectedWindow(const std::string& installed) const {
    std::vector<std::uint8_t> w(capacity(), 0xFF);
    std::copy_n(installed.begin(), std::min(capacity(), installed.size()), w.begin());
    if (setup_.target == Target::chip && !setup_.tormid && installed.size() <= 0x7D6) {
      for (unsigned k = 0; k < 20; ++k) {
        const unsigned slot = 0x00C4 + 3 * k;
        w[0x7D6 + 2 * k] = static_cast<std::uint8_t>(slot >> 8);
        w[0x7D7 + 2 * k] = static_cast<std::uint8_t>(slot);
      }
      w[0x7FE] = 0xF8;
      w[0x7FF] = 0x00;
    }
    return w;
  }
  std::vector<std::uint8_t> expectedWindow() const { return expectedWindow(data); }

  // The installer's process; it runs below the shell that records the
  // terminal's settings.
  pid_t program() {
    if (pid_ < 0) pid_ = findDescendant(session->pid(), programPath);
    return pid_;
  }

  // The program has not spun: its CPU time is a small part of its life so
  // far. Generous, because sanitizers and a loaded machine slow the start;
  // a spin through any of the second-long waits these runs contain uses
  // that second in full.
  void expectLittleCpu() {
    const auto s = processState(program());
    ASSERT_TRUE(s) << "the program's process is not there";
    EXPECT_LT(s->cpuSeconds, 0.25 * s->ageSeconds + 0.3)
        << "CPU " << s->cpuSeconds << " s in " << s->ageSeconds << " s";
  }

 private:
  std::vector<std::string> simArgs() const {
    std::vector<std::string> args;
    if (setup_.target == Target::chip) args.push_back("--cpu");
    args.insert(args.end(), {"--envoy", envoyPath()});
    args.insert(args.end(), setup_.simArgs.begin(), setup_.simArgs.end());
    return args;
  }

  RigSetup setup_;
  pid_t pid_ = -1;

 public:
  std::string programPath, envoyName;
  std::string data;  // the bytes LATEST.S19 holds, unless the setup gave its text
  SimProcess sim;
  std::unique_ptr<TerminalSession> session;
};

}  // namespace hc11::e2e
