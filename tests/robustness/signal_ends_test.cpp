// An ending signal (SIGINT, SIGTERM, SIGHUP) reaches the run as a
// ProgramEnd thrown from the waiter, in whatever wait the run is: each must
// close the port, print the farewell and end with 128 + the signal. The
// POSIX waiter's side of it runs end to end in the e2e robustness tests.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/directory_files.h"
#include "support/install_run.h"

namespace hc11::test::robust {
namespace {

// Once `due` holds, the next idle ends the run as the POSIX waiter does
// when SIGTERM has come.
struct SignalRig : InstallRun {
  SignalRig() {
    keyAt(retryPrompt, "n");
    keyAt(timeoutPrompt, "x");
    waiter.beforeIdle = [this] {
      if (due && due()) {
        sentBefore = wireOf(target).size();
        throw ProgramEnd{143, "Stopped by SIGTERM."};
      }
    };
  }
  std::function<bool()> due;
  std::size_t sentBefore = 0;
};

struct Phase {
  const char* name;
  std::function<void(SignalRig&)> setUp;
  std::function<bool(SignalRig&)> due;
};

TEST(SignalEnds, EveryWaitClosesThePortAndEndsWith128PlusTheSignal) {
  auto wire = [](SignalRig& r) { return wireOf(r.target).size(); };
  const std::vector<Phase> phases{
      {"mode prompt", [](SignalRig&) {}, [](SignalRig& r) { return r.screen.shows(modePrompt); }},
      {"reset wait", [](SignalRig& r) { r.target.signOfLifeAtOpen = false; },
       [](SignalRig& r) { return r.screen.shows(resetPrompt); }},
      {"banner pause", [](SignalRig&) {},
       [](SignalRig& r) { return r.screen.shows("BOOTLOAD START"); }},
      {"envoy echo wait", [](SignalRig&) {}, [=](SignalRig& r) { return wire(r) >= 100; }},
      {"command echo wait", [](SignalRig&) {}, [=](SignalRig& r) { return wire(r) >= 258; }},
      {"data echo wait", [](SignalRig&) {},
       [=](SignalRig& r) { return wire(r) >= firstData + 10; }},
      {"timeout prompt", [](SignalRig& r) { r.target.silentFrom = firstData + 3; },
       [](SignalRig& r) { return r.screen.shows(timeoutPrompt); }},
      {"retry prompt", [](SignalRig& r) { r.target.dataMask[2] = 0x0F; },
       [](SignalRig& r) { return r.screen.shows(retryPrompt); }},
      {"failure report's exit prompt", [](SignalRig& r) { r.target.faultAt[50] = 69; },
       [](SignalRig& r) { return r.screen.shows("Communications buffer overflow"); }},
      {"installed run's exit prompt", [](SignalRig&) {},
       [](SignalRig& r) { return r.screen.shows("Downloading complete."); }},
  };
  for (const Phase& p : phases) {
    SignalRig rig;
    p.setUp(rig);
    rig.due = [&] { return p.due(rig); };
    EXPECT_EQ(rig.start(), 143) << p.name << "\n" << rig.screen.text();
    EXPECT_EQ(rig.screen.lastLines(2), (std::vector<std::string>{"Stopped by SIGTERM.", ""}))
        << p.name;
    EXPECT_FALSE(rig.target.isOpen()) << p.name;
    EXPECT_EQ(rig.target.closes, rig.target.opens) << p.name;
    EXPECT_EQ(wireOf(rig.target).size(), rig.sentBefore)
        << p.name << ": nothing is sent after the signal";
  }
}

// A read of a file of gigabytes takes minutes, and nothing waits in it: the
// files look for a signal between two reads of the disk, and the run ends
// there as in any wait.
TEST(SignalEnds, ALongReadEndsAtTheSignal) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(InstallRun&)> setUp;
    std::function<bool(InstallRun&)> due;
  };
  const std::vector<Case> cases{
      {"the scan of LATEST.S19",
       [](InstallRun& r) {
         // 8 MB of holes: NULs, which the line reader drops, so the scan
         // reads on to the end of the file.
         r.dir.write("LATEST.S19", "");
         fs::resize_file(r.dir.path() / "LATEST.S19", 8 << 20);
       },
       [](InstallRun& r) { return r.waiter.checks >= 3; }},
      {"the pass over LATEST.S19",
       [](InstallRun& r) {
         const std::string data = srecordFile(40);
         std::string file = data.substr(0, data.find("S9"));
         for (int i = 0; i < 700'000; ++i) file += "S1030000FC\r\n";
         r.dir.write("LATEST.S19", file + "S9030000FC\r\n");
       },
       [](InstallRun& r) { return r.screen.shows("Installing user software:"); }},
      {"the envoy", [](InstallRun&) {},
       [](InstallRun& r) { return r.screen.shows("Loading the programming system"); }},
  };
  for (const Case& c : cases) {
    InstallRun rig;
    rig.keyAt(timeoutPrompt, "x");
    c.setUp(rig);
    DirectoryFiles files(rig.dir.path().string(), &rig.waiter);
    std::size_t sentBefore = 0;
    long checksAtSignal = -1;
    rig.waiter.onCheck = [&] {
      if (checksAtSignal >= 0 || !c.due(rig)) return;
      checksAtSignal = rig.waiter.checks;
      sentBefore = wireOf(rig.target).size();
      throw ProgramEnd{130, "Stopped by SIGINT."};
    };
    EXPECT_EQ(rig.run(rig.target, files), 130) << c.name << "\n" << rig.screen.text();
    EXPECT_EQ(rig.screen.lastLines(2), (std::vector<std::string>{"Stopped by SIGINT.", ""}))
        << c.name;
    EXPECT_EQ(rig.waiter.checks, checksAtSignal) << c.name << ": the read stops at the signal";
    EXPECT_FALSE(rig.target.isOpen()) << c.name;
    EXPECT_EQ(wireOf(rig.target).size(), sentBefore) << c.name;
  }
}

}  // namespace
}  // namespace hc11::test::robust
