// hc11sim driven through its link by a minimal host written here, so the
// end-to-end setup is proven independently of the installers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_process.h"
#include "support/terminal_session.h"

namespace hc11::e2e {
namespace {

constexpr double safety = 30;  // seconds; never reached when things work

// The host side of the bootstrap, as plainly as it can be done.
class LinkHost {
 public:
  explicit LinkHost(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B1200);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~LinkHost() { close(); }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void write(std::uint8_t b) {
    if (::write(fd_, &b, 1) != 1) throw std::runtime_error("write failed");
  }

  // The next byte, or nothing if the line stays quiet or goes dead.
  std::optional<std::uint8_t> read(double timeoutSeconds = safety) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return std::nullopt;
    std::uint8_t b = 0;
    if (::read(fd_, &b, 1) != 1) return std::nullopt;
    return b;
  }

  // Whether the far end has hung up the line.
  bool hungUp(double timeoutSeconds = safety) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return false;
    std::uint8_t b = 0;
    return (p.revents & POLLHUP) || ::read(fd_, &b, 1) <= 0;
  }

  std::optional<std::uint8_t> exchange(std::uint8_t b) {
    write(b);
    return read();
  }

  // Another speed, raw as before, as an installer changes it mid-run.
  void setSpeed(speed_t speed) {
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfsetspeed(&t, speed);
    ::tcsetattr(fd_, TCSADRAIN, &t);
  }

  // FF, then the boot bytes one by one; returns how many echoed right.
  int boot(const std::vector<std::uint8_t>& image) {
    write(0xFF);
    int good = 0;
    for (auto b : image)
      if (exchange(b) == b) ++good;
    return good;
  }

 private:
  int fd_ = -1;
};

std::vector<std::uint8_t> envoyImage() {
  std::vector<std::uint8_t> image(256);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(0x86 ^ i);
  return image;
}

std::vector<std::uint8_t> data(std::size_t n) {
  std::vector<std::uint8_t> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 29 + 7);
  return d;
}

TEST(SimLink, WholeInstallReachesTheDumpAndTheLog) {
  TempDir files;
  auto envoy = envoyImage();
  // A short envoy file: the sim pads it with NOPs to 256 bytes.
  writeBinaryFile(files.file("envoy.bin"), {envoy.begin(), envoy.begin() + 200});
  std::fill(envoy.begin() + 200, envoy.end(), 0x01);
  SimProcess sim({HC11SIM_PATH, "e2", {"--envoy", files.file("envoy.bin")}});

  LinkHost host(sim.linkPath());
  ASSERT_EQ(host.read(), 0x00) << sim.log();
  EXPECT_EQ(host.boot(envoy), 256);
  const auto payload = data(300);
  EXPECT_EQ(host.exchange(0x01), 0x01);
  EXPECT_EQ(host.exchange(0x2C), 0x2C);
  EXPECT_EQ(host.exchange(0x02), 0x02);
  int good = 0;
  for (auto b : payload)
    if (host.exchange(b) == b) ++good;
  EXPECT_EQ(good, 300);
  // Running now: nothing more comes back.
  host.write(0x55);
  ASSERT_TRUE(sim.waitForLog("running: 0x55 not echoed"));
  host.close();

  ASSERT_EQ(sim.stop(), 0);
  const auto dump = sim.dump();
  ASSERT_EQ(dump.size(), 2048u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), dump.begin()));
  EXPECT_TRUE(
      std::all_of(dump.begin() + 300, dump.end(), [](std::uint8_t b) { return b == 0xFF; }));
  const auto log = sim.log();
  for (const char* line : {"reset 1", "boot 256 bytes", "envoy matches", "count 0x012C (300)",
                           "mode 2", "data 300 bytes", "host closed the port"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(sim.turnarounds().size(), 300u);
  // Clean exit takes the link away.
  EXPECT_NE(::access(sim.linkPath().c_str(), F_OK), 0);
}

TEST(SimLink, ReopeningThePortResetsTheTargetAgain) {
  SimProcess sim({HC11SIM_PATH, "a1", {}});
  {
    LinkHost host(sim.linkPath());
    ASSERT_EQ(host.read(), 0x00);
    host.write(0xFF);
    EXPECT_EQ(host.exchange(0x12), 0x12);  // part way into the boot
  }
  LinkHost again(sim.linkPath());
  ASSERT_EQ(again.read(), 0x00) << sim.log();
  // A complete session after the interrupted one.
  EXPECT_EQ(again.boot(envoyImage()), 256);
  EXPECT_EQ(again.exchange(0x00), 0x00);
  EXPECT_EQ(again.exchange(0x01), 0x01);
  EXPECT_EQ(again.exchange(0x0A), 0x0A);
  EXPECT_EQ(again.exchange(0x3E), 0x3E);
  EXPECT_TRUE(sim.waitForLog("data 1 bytes"));
  EXPECT_EQ(countOccurrences(sim.log(), "host opened the port"), 2);
  EXPECT_NE(sim.log().find("reset 2"), std::string::npos);
}

TEST(SimLink, StuckCellShowsInTheEchoAndTheDump) {
  SimProcess sim({HC11SIM_PATH, "a1", {"--stuck", "B601=0F"}});
  LinkHost host(sim.linkPath());
  ASSERT_EQ(host.read(), 0x00);
  ASSERT_EQ(host.boot(envoyImage()), 256);
  host.exchange(0x00);
  host.exchange(0x02);
  host.exchange(0x0A);
  EXPECT_EQ(host.exchange(0xA5), 0xA5);
  EXPECT_EQ(host.exchange(0xA5), 0xF5);  // bits outside 0F read 1
  ASSERT_TRUE(sim.waitForLog("data 2 bytes"));
  // The dump is written when the pass ends, before the last echo.
  const auto dump = sim.dump();
  ASSERT_EQ(dump.size(), 512u);
  EXPECT_EQ(dump[0], 0xA5);
  EXPECT_EQ(dump[1], 0xF5);
  EXPECT_EQ(dump[2], 0xFF);
}

TEST(SimLink, HangupFaultKillsTheLineAndANewOneTakesItsPlace) {
  SimProcess sim({HC11SIM_PATH, "e2", {"--hangup-after", "3:1"}});
  {
    LinkHost host(sim.linkPath());
    ASSERT_EQ(host.read(), 0x00);
    host.write(0xFF);
    EXPECT_EQ(host.exchange(0x10), 0x10);
    host.write(0x11);
    EXPECT_TRUE(host.hungUp()) << sim.log();
  }
  ASSERT_TRUE(sim.waitForLog("hung up"));
  LinkHost retry(sim.linkPath());
  ASSERT_EQ(retry.read(), 0x00) << sim.log();
  EXPECT_EQ(retry.boot(envoyImage()), 256);
}

TEST(SimLink, EchoFaultsAreVisibleOnTheWire) {
  SimProcess sim({HC11SIM_PATH, "e2", {"--stray", "2=E7:1", "--double-echo", "3:1"}});
  LinkHost host(sim.linkPath());
  ASSERT_EQ(host.read(), 0x00);
  host.write(0xFF);
  EXPECT_EQ(host.exchange(0x21), 0x21);
  EXPECT_EQ(host.exchange(0x22), 0xE7);  // stray first
  EXPECT_EQ(host.read(), 0x22);
  EXPECT_EQ(host.exchange(0x23), 0x23);
  EXPECT_EQ(host.read(), 0x23);  // twice
  EXPECT_TRUE(sim.waitForLog("fault: echo 3 (boot byte 2) sent twice"));
}

TEST(SimLink, VersionIsTheProjectsOnOneLine) {
  SessionSetup setup;
  setup.argv = {HC11SIM_PATH, "--version"};
  TerminalSession t(setup);
  EXPECT_EQ(t.waitForExit(), 0);
  EXPECT_EQ(t.output(), "hc11sim " HC11_VERSION "\r\n");
}

TEST(SimLink, RefusesToReplaceSomethingThatIsNotASymlink) {
  TempDir dir;
  writeBinaryFile(dir.file("precious"), {1, 2, 3});
  SessionSetup setup;
  setup.argv = {HC11SIM_PATH, "--target", "e2", "--link", dir.file("precious")};
  TerminalSession t(setup);
  EXPECT_EQ(t.waitForExit(), 1);
  EXPECT_TRUE(t.screen().contains("not a symlink")) << t.dump();
  EXPECT_EQ(readBinaryFile(dir.file("precious")), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(SimLink, ReplacesAStaleSymlinkAndRestoresItsTerminal) {
  TempDir dir;
  ASSERT_EQ(::symlink("/dev/pts/nonexistent", dir.file("tty").c_str()), 0);
  SessionSetup setup;
  setup.argv = {HC11SIM_PATH, "--target", "a1", "--link", dir.file("tty")};
  setup.captureStty = true;
  TerminalSession t(setup);
  // On a terminal its log goes to the screen; q ends it.
  ASSERT_TRUE(t.waitForText("keys: r reset, q quit")) << t.dump();
  EXPECT_TRUE(t.screen().contains("replaced the old link")) << t.dump();
  char target[256] = {};
  ASSERT_GT(::readlink(dir.file("tty").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u);
  EXPECT_NE(std::string(target), "/dev/pts/nonexistent");
  t.sendKeys("q");
  EXPECT_EQ(t.waitForExit(), 0);
  EXPECT_NE(::access(dir.file("tty").c_str(), F_OK), 0);
  // It took the keyboard out of line mode; it must have put it back.
  ASSERT_TRUE(t.sttyBefore() && t.sttyAfter());
  EXPECT_EQ(*t.sttyBefore(), *t.sttyAfter());
}

// Our envoy on hc11sim --cpu: the chip's SCI follows the speed the host sets
// on the pseudo-terminal, and neither the change to 9600 nor the way back to
// 1200 after a fall-back resets the chip.
std::vector<std::uint8_t> ourEnvoy(const char* name) {
  return readBinaryFile(std::string(SOURCE_DIR) + "/envoy/" + name);
}

// The emulated chip breaks from power-up, so a host that opens the port
// early gets a 00 before the reset as well: the boot starts after the
// reset's own.
void awaitReset(const SimProcess& sim, LinkHost& host) {
  ASSERT_TRUE(sim.waitForLog("reset 1 (")) << sim.log();
  while (host.read(0.2)) {
  }
}

TEST(SimLink, OurEnvoysFastPassRunsAt9600OnTheLineWithWireTiming) {
  SimProcess sim({HC11SIM_PATH, "a1", {"--cpu", "--wire"}});
  LinkHost host(sim.linkPath());
  awaitReset(sim, host);
  ASSERT_EQ(host.boot(ourEnvoy("tormid.BIN")), 256) << sim.log();
  const auto payload = data(64);
  EXPECT_EQ(host.exchange(0x00), 0x00);
  EXPECT_EQ(host.exchange(0x40), 0x40);
  EXPECT_EQ(host.exchange(0x82), 0x82);
  host.setSpeed(B9600);
  // As an installer must: a moment after the echo, so that the $5A does
  // not begin before the envoy has changed its rate.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(host.exchange(0x5A), 0x5A) << sim.log();
  // One byte ahead: never more than two unanswered.
  host.write(payload[0]);
  host.write(payload[1]);
  int good = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    const auto answer = host.read(5);
    if (!answer) break;
    if (*answer == payload[i]) ++good;
    if (i + 2 < payload.size()) host.write(payload[i + 2]);
  }
  EXPECT_EQ(good, 64) << sim.log();
  ASSERT_TRUE(sim.waitForLog("program started")) << sim.log();
  host.close();
  ASSERT_EQ(sim.stop(), 0);
  const auto dump = sim.dump();
  ASSERT_EQ(dump.size(), 512u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), dump.begin()));
  const auto log = sim.log();
  for (const char* line : {"host line: 9600 baud", "9600 baud: the envoy echoed the 5A",
                           "data pass 1 complete: 64 bytes at 9600 baud"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("reset 2 ("), std::string::npos) << log;
}

TEST(SimLink, BackTo1200AfterAFallBackDoesNotResetTheChip) {
  SimProcess sim({HC11SIM_PATH, "e2", {"--cpu"}});
  LinkHost host(sim.linkPath());
  awaitReset(sim, host);
  ASSERT_EQ(host.boot(ourEnvoy("kavlen.BIN")), 256) << sim.log();
  const auto payload = data(40);
  EXPECT_EQ(host.exchange(0x00), 0x00);
  EXPECT_EQ(host.exchange(0x28), 0x28);
  EXPECT_EQ(host.exchange(0x8A), 0x8A);
  host.setSpeed(B9600);
  host.write(0x66);  // not the 5A: the envoy waits for the fall-back
  EXPECT_FALSE(host.read(1.0)) << "no echo";
  host.setSpeed(B1200);
  EXPECT_EQ(host.exchange(0x00), 0x00) << sim.log();
  int good = 0;
  for (auto b : payload) {
    host.write(b);
    const auto answer = host.read(5);
    if (!answer) break;
    if (*answer == b) ++good;
  }
  EXPECT_EQ(good, 40) << sim.log();
  ASSERT_TRUE(sim.waitForLog("program started")) << sim.log();
  host.close();
  ASSERT_EQ(sim.stop(), 0);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), sim.dump().begin()));
  const auto log = sim.log();
  EXPECT_NE(log.find("fall-back to 1200 baud: the envoy echoed the 00"), std::string::npos) << log;
  EXPECT_EQ(log.find("reset 2 ("), std::string::npos) << log;
}

}  // namespace
}  // namespace hc11::e2e
