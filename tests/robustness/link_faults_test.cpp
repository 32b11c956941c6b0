// The link failing at every phase of the exchange (reset wait, envoy,
// commands, data): receive faults, a target that falls silent and a device
// that goes away. Every run must end with a report and a status, the port
// closed, and its long waits spent blocked rather than polling.
#include <gtest/gtest.h>

#include "support/install_run.h"

namespace hc11::test::robust {
namespace {

constexpr int dataBytes = 40;

// What the port says to do when its device has gone.
const std::string goneAdvice = "Plug COM1 in again.";

// A target whose adapter is pulled out once it has taken byte `goneAfter`
// (-1: before the sign of life): every read then fails with 57 as the POSIX
// port reports a hung-up device, port gone, and so does every write.
class UnpluggedTarget : public ScriptedTarget {
 public:
  using ScriptedTarget::ScriptedTarget;
  int goneAfter = -1;

  void writeByte(std::uint8_t byte) override {
    if (gone())
      throw PlatformFailure{57, "writing to COM1", "the device hung up", goneAdvice, true};
    ScriptedTarget::writeByte(byte);
  }
  int waitingCount() override { return gone() ? 1 : ScriptedTarget::waitingCount(); }
  std::string readWaiting(int n) override {
    if (gone() && n > 0)
      throw PlatformFailure{57, "reading COM1", "the device hung up (unplugged?)", goneAdvice,
                            true};
    return ScriptedTarget::readWaiting(n);
  }

 private:
  bool gone() const { return isOpen() && static_cast<int>(sessions.back().size()) > goneAfter; }
};

// The run as a person answers it, the timeout's key included.
struct FaultRig : InstallRun {
  FaultRig() : InstallRun(dataBytes) { keyAt(timeoutPrompt, "x"); }
};

struct Phase {
  const char* name;
  int index;  // byte index since the open whose echo the fault replaces
};

const Phase echoPhases[] = {
    {"first envoy echo", 1},
    {"middle envoy echo", 128},
    {"last envoy echo", 256},
    {"count high echo", 257},
    {"mode echo", 259},
    {"first data echo", firstData},
    {"last data echo", firstData + dataBytes - 1},
};

TEST(LinkFaults, DamagedCharacterInAnEchoWaitRestartsAtTheBannerAndInstalls) {
  for (const Phase& p : echoPhases) {
    FaultRig rig;
    rig.target.faultAt[p.index] = 57;
    EXPECT_EQ(rig.start(), exitInstalled) << p.name << "\n" << rig.screen.text();
    // Up to the byte whose echo failed, then the whole exchange again.
    const std::string whole = wholeExchange(testEnvoy(), dataBytes, srecordData(dataBytes));
    EXPECT_EQ(wireOf(rig.target), whole.substr(0, static_cast<std::size_t>(p.index) + 1) + whole)
        << p.name;
    EXPECT_EQ(rig.target.opens, 1) << p.name;
    EXPECT_FALSE(rig.target.isOpen()) << p.name;
    EXPECT_EQ(rig.screen.findRow("Press RESET"), rig.screen.findFirstRow("Press RESET"))
        << p.name << ": no second reset prompt";
    EXPECT_TRUE(rig.screen.shows("Downloading complete. 40 bytes installed.")) << p.name;
  }
}

TEST(LinkFaults, BufferOverflowAtAnyPhaseEndsWithTheFailureStatus) {
  std::vector<Phase> phases(std::begin(echoPhases), std::end(echoPhases));
  phases.push_back({"reset wait", -1});
  for (const Phase& p : phases) {
    FaultRig rig;
    if (p.index < 0)
      rig.target.signOfLifeFault = 69;
    else
      rig.target.faultAt[p.index] = 69;
    EXPECT_EQ(rig.start(), exitFailure) << p.name << "\n" << rig.screen.text();
    EXPECT_EQ(rig.screen.lastLines(4),
              (std::vector<std::string>{"Communications buffer overflow", "", exitPrompt, ""}))
        << p.name;
    EXPECT_EQ(wireOf(rig.target).size(), static_cast<std::size_t>(p.index + 1))
        << p.name << ": nothing is sent after the fault";
    EXPECT_FALSE(rig.target.isOpen()) << p.name;
  }
}

TEST(LinkFaults, ReceiveFaultRightAfterTheOpeningFfIsALinkFailure) {
  // The FF's read-away belongs to the link, not to an echo wait: neither
  // code restarts there.
  for (const auto& [code, text] : std::vector<std::pair<ErrorCode, std::string>>{
           {57, "Device I/O error"}, {69, "Communications buffer overflow"}}) {
    FaultRig rig;
    rig.target.faultAt[0] = code;
    EXPECT_EQ(rig.start(), exitFailure) << code;
    EXPECT_EQ(rig.screen.lastLines(4),
              (std::vector<std::string>{text + ", unable to transmit data to HC11 properly.", "",
                                        exitPrompt, ""}))
        << code;
    EXPECT_EQ(wireOf(rig.target), "\xFF") << code;
    EXPECT_FALSE(rig.target.isOpen()) << code;
  }
}

TEST(LinkFaults, SilentTargetTimesOutAfter29SecondsAtEveryEchoPhase) {
  for (const Phase& p : echoPhases) {
    FaultRig rig;
    rig.target.silentFrom = p.index;
    EXPECT_EQ(rig.start(), exitFailure) << p.name << "\n" << rig.screen.text();
    EXPECT_EQ(wireOf(rig.target).size(), static_cast<std::size_t>(p.index) + 1)
        << p.name << ": the run waits for the silent echo and sends nothing more";
    EXPECT_EQ(rig.screen.lastLines(4), (std::vector<std::string>{"", timeoutPrompt, "", ""}))
        << p.name;
    EXPECT_FALSE(rig.target.isOpen()) << p.name;
    // The banner's second, the exchange up to the silent echo and the 29
    // seconds, nearly all of it blocked in the waiter.
    EXPECT_GT(rig.elapsed(), 30.0) << p.name;
    EXPECT_LT(rig.elapsed(), 31.0) << p.name;
    EXPECT_GT(rig.waiter.idled, 0.9 * rig.elapsed())
        << p.name << ": the echo wait did not block between polls";
  }
}

TEST(LinkFaults, SilentTargetAtTheResetWaitBlocksUntilEsc) {
  FaultRig rig;
  rig.target.signOfLifeAtOpen = false;
  rig.keys.addAt(Key(1, escKey), rig.clock.now + 600);
  EXPECT_EQ(rig.start(), exitOperatorLeft);
  EXPECT_EQ(rig.screen.lastLines(2),
            (std::vector<std::string>{
                "Press RESET button on HC11-based equipment, or [ESC] to return to editor.", ""}));
  EXPECT_TRUE(wireOf(rig.target).empty());
  EXPECT_FALSE(rig.target.isOpen());
  EXPECT_GT(rig.elapsed(), 600.0);
  EXPECT_GT(rig.waiter.idled, 0.9 * rig.elapsed()) << "the reset wait polls without blocking";
}

// A port that has gone is no fault on a live line: wherever it goes, in the
// reset wait or in any echo wait, the run ends at once with the device
// error and the port's advice, without a restart of the cycle.
TEST(LinkFaults, UnpluggedAdapterAtAnyPhaseIsReportedAsADeviceError) {
  std::vector<Phase> phases{{"reset wait", -1},
                            {"right after the FF", 0},
                            {"envoy", 100},
                            {"commands", 258},
                            {"data", firstData + 10}};
  for (const Phase& p : phases) {
    FaultRig rig;
    UnpluggedTarget target(rig.clock);
    target.goneAfter = p.index;
    if (p.index < 0) target.signOfLifeAtOpen = false;
    EXPECT_EQ(rig.run(target), exitFailure) << p.name << "\n" << rig.screen.text();
    EXPECT_EQ(
        rig.screen.lastLines(5),
        (std::vector<std::string>{"Device I/O error, unable to transmit data to HC11 properly.",
                                  goneAdvice, "", exitPrompt, ""}))
        << p.name;
    EXPECT_EQ(rig.screen.findRow("BOOTLOAD START"), rig.screen.findFirstRow("BOOTLOAD START"))
        << p.name << ": no restart of the cycle\n"
        << rig.screen.text();
    EXPECT_EQ(wireOf(target).size(), static_cast<std::size_t>(p.index + 1)) << p.name;
    EXPECT_EQ(target.closes, 1) << p.name;
    EXPECT_FALSE(target.isOpen()) << p.name;
    // A dead device must not turn any wait into a loop of failed reads.
    EXPECT_LT(rig.elapsed(), 5.0) << p.name;
  }
}

}  // namespace
}  // namespace hc11::test::robust
