// PosixSerialPort on a pseudo-terminal: the slave is the "device" (named by
// HC11_COM1), the test plays the far end on the master. Waits are on poll()
// with a generous safety limit, never a sleep for a protocol timeout.
#if !defined(_WIN32)

#include "platform/posix/serial_port_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace hc11 {
namespace {

using std::chrono::steady_clock;
constexpr auto safetyLimit = std::chrono::seconds(5);

// Sets an environment variable for one test and puts the old value back.
class EnvSetting {
 public:
  explicit EnvSetting(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
  }
  ~EnvSetting() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  void set(const std::string& value) { ::setenv(name_, value.c_str(), 1); }
  void unset() { ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

ErrorCode openFailure(PosixSerialPort& port, int portNumber, std::string* where = nullptr) {
  try {
    port.open(portNumber);
  } catch (const PlatformFailure& failure) {
    if (where != nullptr) *where = failure.where;
    return failure.code;
  }
  return 0;
}

// Bytes the port receives, gathered the way the installer does: count, read
// what is counted, block in poll() on the descriptor while nothing waits.
std::string receive(PosixSerialPort& port, std::size_t n) {
  std::string got;
  const auto limit = steady_clock::now() + safetyLimit;
  while (got.size() < n && steady_clock::now() < limit) {
    const int count = port.waitingCount();
    if (count > 0) {
      got += port.readWaiting(count);
      continue;
    }
    pollfd waitFor{port.fd(), POLLIN, 0};
    (void)::poll(&waitFor, 1, 100);
  }
  return got;
}

class SerialPortPtyTest : public testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0) << "posix_openpt: " << std::strerror(errno);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const char* name = ::ptsname(master_);
    ASSERT_NE(name, nullptr);
    slavePath_ = name;
    com1_.set(slavePath_);
    com2_.set(slavePath_);
  }
  void TearDown() override { closeMaster(); }

  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void sendFromFarEnd(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string receiveAtFarEnd(std::size_t n) {
    std::string got;
    const auto limit = steady_clock::now() + safetyLimit;
    while (got.size() < n && steady_clock::now() < limit) {
      pollfd waitFor{master_, POLLIN, 0};
      if (::poll(&waitFor, 1, 100) <= 0) continue;
      char chunk[64];
      const ssize_t r = ::read(master_, chunk, sizeof chunk);
      if (r <= 0) break;
      got.append(chunk, static_cast<std::size_t>(r));
    }
    return got;
  }

  int master_ = -1;
  std::string slavePath_;
  EnvSetting com1_{"HC11_COM1"};
  EnvSetting com2_{"HC11_COM2"};
};

TEST_F(SerialPortPtyTest, OpenSetsTheLineTo1200Baud8N1Raw) {
  PosixSerialPort port;
  port.open(1);
  ASSERT_TRUE(port.isOpen());
  ASSERT_GE(port.fd(), 0);

  termios t{};
  ASSERT_EQ(::tcgetattr(port.fd(), &t), 0);
  EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B1200));
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B1200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
  EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(PARMRK | INPCK));
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  const int status = ::fcntl(port.fd(), F_GETFL);
  EXPECT_NE(status & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(port.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(SerialPortPtyTest, ControlAndMarkerBytesPassUnchangedBothWays) {
  const std::string bytes("\x00\x0A\x0D\x1A\xFF", 5);
  PosixSerialPort port;
  port.open(1);

  for (char b : bytes) port.writeByte(static_cast<std::uint8_t>(b));
  EXPECT_EQ(receiveAtFarEnd(bytes.size()), bytes);

  sendFromFarEnd(bytes);
  // Under PARMRK the line discipline doubles a received FF, on a
  // pseudo-terminal as on a UART: the descriptor holds 6 bytes for 5.
  int raw = 0;
  const auto limit = steady_clock::now() + safetyLimit;
  while (steady_clock::now() < limit) {
    ASSERT_EQ(::ioctl(port.fd(), FIONREAD, &raw), 0);
    if (raw >= 6) break;
    (void)::poll(nullptr, 0, 1);  // the line discipline takes them in at once
  }
  EXPECT_EQ(raw, 6);
  EXPECT_EQ(port.waitingCount(), 5);
  EXPECT_EQ(port.readWaiting(5), bytes);
  EXPECT_EQ(port.waitingCount(), 0);
  EXPECT_EQ(port.readWaiting(4), "");
}

// Waits until the line discipline holds `n` raw bytes for the port, so that
// a look at the device is sure to find them.
void awaitHeld(int fd, int n) {
  int raw = 0;
  const auto limit = steady_clock::now() + safetyLimit;
  while (steady_clock::now() < limit) {
    ASSERT_EQ(::ioctl(fd, FIONREAD, &raw), 0);
    if (raw >= n) return;
    (void)::poll(nullptr, 0, 1);
  }
  FAIL() << "the device holds " << raw << " bytes, not " << n;
}

// A rate change applies both speeds, leaves every other setting as the open
// made it, and keeps what was received and what was sent.
TEST_F(SerialPortPtyTest, SetRateChangesOnlyTheSpeedAndKeepsTheQueues) {
  PosixSerialPort port;
  port.open(1);
  termios opened{};
  ASSERT_EQ(::tcgetattr(port.fd(), &opened), 0);
  sendFromFarEnd("A");
  awaitHeld(port.fd(), 1);
  port.writeByte(0x5A);
  for (const auto& [baud, speed] : {std::pair{9600, B9600}, std::pair{1200, B1200}}) {
    SCOPED_TRACE(baud);
    EXPECT_EQ(port.setRate(baud), baud);
    termios t{};
    ASSERT_EQ(::tcgetattr(port.fd(), &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(speed));
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(speed));
    EXPECT_EQ(t.c_iflag, opened.c_iflag);
    EXPECT_EQ(t.c_oflag, opened.c_oflag);
    EXPECT_EQ(t.c_lflag, opened.c_lflag);
    EXPECT_EQ(t.c_cflag & ~static_cast<tcflag_t>(CBAUD),
              opened.c_cflag & ~static_cast<tcflag_t>(CBAUD));
  }
  EXPECT_EQ(receiveAtFarEnd(1), "\x5A");
  EXPECT_EQ(port.waitingCount(), 1);
  EXPECT_EQ(port.readWaiting(1), "A");
  port.close();
  EXPECT_THROW(port.setRate(9600), PlatformFailure);
}

// The count right after a look is that look's answer; a wait or a write in
// between makes the next count look at the device again, so bytes that came
// meanwhile are counted and read with the rest.
TEST_F(SerialPortPtyTest, ACountAfterAWaitOrAWriteSeesWhatCameMeanwhile) {
  const struct {
    const char* name;
    void (*between)(PosixSerialPort&);
  } cases[] = {
      {"a wait that found the port readable", [](PosixSerialPort& p) { p.afterWait(true); }},
      {"a wait that ended on something else", [](PosixSerialPort& p) { p.afterWait(false); }},
      {"a write", [](PosixSerialPort& p) { p.writeByte(0x55); }},
  };
  for (const auto& c : cases) {
    PosixSerialPort port;
    port.open(1);
    sendFromFarEnd("A");
    awaitHeld(port.fd(), 1);
    EXPECT_EQ(port.waitingCount(), 1) << c.name;
    sendFromFarEnd("B");
    awaitHeld(port.fd(), 1);
    c.between(port);
    EXPECT_EQ(port.waitingCount(), 2) << c.name;
    EXPECT_EQ(port.readWaiting(2), "AB") << c.name;
    EXPECT_EQ(port.waitingCount(), 0) << c.name;
    port.close();
    receiveAtFarEnd(1);  // the written byte, if any
  }
}

// After poll() has reported the port readable, the look is a read: it meets
// a hang-up that happened meanwhile as the count's look always did.
TEST_F(SerialPortPtyTest, AHangUpAfterAReadableWaitRaises57) {
  PosixSerialPort port;
  port.open(1);
  closeMaster();
  pollfd waitFor{port.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&waitFor, 1, static_cast<int>(safetyLimit / std::chrono::milliseconds(1))), 1);
  port.afterWait(true);
  const int count = port.waitingCount();
  ASSERT_GE(count, 1);
  try {
    port.readWaiting(count);
    ADD_FAILURE() << "read after hang-up succeeded";
  } catch (const PlatformFailure& failure) {
    EXPECT_EQ(failure.code, 57);
  }
}

TEST_F(SerialPortPtyTest, OpenDiscardsWhatArrivedBefore) {
  sendFromFarEnd("stale");
  PosixSerialPort port;
  port.open(1);
  EXPECT_EQ(port.waitingCount(), 0);
  sendFromFarEnd("AB");
  EXPECT_EQ(receive(port, 2), "AB");
}

TEST_F(SerialPortPtyTest, Com2UsesItsOwnVariable) {
  com1_.set("/nonexistent/tty-for-com1");
  PosixSerialPort port;
  port.open(2);
  EXPECT_TRUE(port.isOpen());
  port.writeByte(0x55);
  EXPECT_EQ(receiveAtFarEnd(1), "\x55");
}

TEST_F(SerialPortPtyTest, PortInUseIsBusy) {
  PosixSerialPort first;
  first.open(1);
  PosixSerialPort second;
  std::string where;
  EXPECT_EQ(openFailure(second, 1, &where), 55);
  EXPECT_EQ(where, "opening COM1 (" + slavePath_ + ")");
  EXPECT_FALSE(second.isOpen());
  EXPECT_EQ(second.fd(), -1);
  // Also through COM2 naming the same device.
  EXPECT_EQ(openFailure(second, 2), 55);
  // An open port object refuses a second open of its own.
  EXPECT_EQ(openFailure(first, 1), 55);
  EXPECT_TRUE(first.isOpen());

  // The refused opens left the first port working.
  sendFromFarEnd("ok");
  EXPECT_EQ(receive(first, 2), "ok");

  first.close();
  EXPECT_EQ(openFailure(second, 1), 0);
  EXPECT_TRUE(second.isOpen());
}

TEST_F(SerialPortPtyTest, CloseIsIdempotentAndReleasesThePort) {
  {
    PosixSerialPort scoped;
    scoped.open(1);
  }  // the destructor closes
  PosixSerialPort port;
  port.open(1);
  port.close();
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.fd(), -1);
  port.close();
  EXPECT_FALSE(port.isOpen());

  EXPECT_EQ(port.waitingCount(), 0);
  EXPECT_EQ(openFailure(port, 1), 0) << "closed port could not be opened again";
  port.close();

  try {
    port.writeByte(0x41);
    ADD_FAILURE() << "write on a closed port succeeded";
  } catch (const PlatformFailure& failure) {
    EXPECT_EQ(failure.code, 52);
  }
  EXPECT_THROW(port.readWaiting(1), PlatformFailure);
}

TEST_F(SerialPortPtyTest, HangUpRaises57FromTheReceiveSideWithinOnePoll) {
  PosixSerialPort port;
  port.open(1);
  closeMaster();  // the adapter is pulled

  // The waiter wakes at once rather than at its timeout ...
  pollfd waitFor{port.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&waitFor, 1, static_cast<int>(safetyLimit / std::chrono::milliseconds(1))), 1);
  EXPECT_NE(waitFor.revents & POLLHUP, 0);

  // ... and the very next count is non-zero, so the caller reads and meets
  // the failure instead of polling again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int count = port.waitingCount();
    ASSERT_GE(count, 1) << "attempt " << attempt;
    try {
      port.readWaiting(count);
      ADD_FAILURE() << "read after hang-up succeeded, attempt " << attempt;
    } catch (const PlatformFailure& failure) {
      EXPECT_EQ(failure.code, 57);
      EXPECT_EQ(failure.where, "reading COM1 (" + slavePath_ + ")");
      // Not a fault on a live line: the handlers end the run on it.
      EXPECT_TRUE(failure.portGone);
      EXPECT_EQ(failure.advice, "COM1 (" + slavePath_ +
                                    ") has gone: plug it in again, reset the board and start "
                                    "the program again.");
    }
  }

  try {
    port.writeByte(0x41);
    ADD_FAILURE() << "write after hang-up succeeded";
  } catch (const PlatformFailure& failure) {
    EXPECT_EQ(failure.code, 57);
    EXPECT_TRUE(failure.portGone);
    EXPECT_FALSE(failure.advice.empty());
  }
  port.close();
  EXPECT_FALSE(port.isOpen());
}

// Runs `body` in a child process and returns its exit status, or 128 + the
// signal that ended it.
int inChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(body());
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Exit status of a child that could not become an ordinary user.
constexpr int cannotChangeUser = 77;

// Makes the calling (child) process an ordinary user: nobody when it runs as
// root, else it already is one.
bool becomeOrdinaryUser() {
  if (::geteuid() != 0) return true;
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
         ::setuid(nobody->pw_uid) == 0 && ::geteuid() != 0;
}

TEST_F(SerialPortPtyTest, AKilledHolderLeavesThePortToTheNextOrdinaryUser) {
  // An ordinary user, unlike root, cannot open a terminal whose exclusive
  // flag is set; a pseudo-terminal keeps that flag while its other side is
  // open, however its holder ended.
  ASSERT_EQ(::chmod(slavePath_.c_str(), 0666), 0);
  const auto openAsOrdinaryUser = [](bool thenKill) {
    return inChild([thenKill] {
      if (!becomeOrdinaryUser()) return cannotChangeUser;
      PosixSerialPort port;
      const ErrorCode code = openFailure(port, 1);
      if (thenKill && code == 0) ::raise(SIGKILL);
      return static_cast<int>(code);
    });
  };
  const int killed = openAsOrdinaryUser(true);
  if (killed == cannotChangeUser) GTEST_SKIP() << "cannot run as an ordinary user (no user nobody)";
  ASSERT_EQ(killed, 128 + SIGKILL) << "the first run did not get the port";
  EXPECT_EQ(openAsOrdinaryUser(false), 0) << "the port is refused after its holder was killed";
}

TEST_F(SerialPortPtyTest, AStaleExclusiveFlagIsClearedWhenTheLockIsFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can open a terminal whose exclusive flag is set";
  {
    // Another program set the flag and ended without clearing it.
    const int other = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    ::close(other);
  }
  PosixSerialPort port;
  ASSERT_EQ(openFailure(port, 1), 0);
  int exclusive = -1;
  ASSERT_EQ(::ioctl(port.fd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  // A second installer is still kept out, by the lock.
  PosixSerialPort second;
  EXPECT_EQ(openFailure(second, 1), 55);
}

TEST_F(SerialPortPtyTest, TheDevicesOwnSettingsGoBackAtTheClose) {
  // The port may be a terminal somebody uses: its speed, echo and line
  // discipline are as they were once the program has closed it.
  const int other = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(other, &before), 0);
  ::cfsetispeed(&before, B38400);
  ::cfsetospeed(&before, B38400);
  before.c_lflag |= ICANON | ECHO | ISIG;
  before.c_iflag |= ICRNL | IXON;
  before.c_oflag |= OPOST;
  ASSERT_EQ(::tcsetattr(other, TCSANOW, &before), 0);
  ASSERT_EQ(::tcgetattr(other, &before), 0);
  ::close(other);
  {
    PosixSerialPort port;
    port.open(1);
    termios during{};
    ASSERT_EQ(::tcgetattr(port.fd(), &during), 0);
    EXPECT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B1200));
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(master_, &after), 0);  // the master reads the slave's settings
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B38400));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag & ~static_cast<tcflag_t>(HUPCL),
            before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
}

TEST_F(SerialPortPtyTest, TheProgramsOwnTerminalIsRefused) {
  // In a child: the pseudo-terminal becomes one of the child's standard
  // streams, or its controlling terminal, and then the port.
  const auto openAs = [this](int stream, const std::string& path) {
    return inChild([&] {
      const int slave = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
      if (slave < 0) return 90;
      if (stream >= 0) {
        if (::dup2(slave, stream) < 0) return 91;
      } else {
        // A new session whose controlling terminal the pseudo-terminal is.
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) return 92;
      }
      ::close(slave);
      ::setenv("HC11_COM1", path.c_str(), 1);
      PosixSerialPort port;
      return static_cast<int>(openFailure(port, 1));
    });
  };
  EXPECT_EQ(openAs(STDIN_FILENO, slavePath_), 55) << "standard input";
  EXPECT_EQ(openAs(STDOUT_FILENO, slavePath_), 55) << "standard output";
  EXPECT_EQ(openAs(STDERR_FILENO, slavePath_), 55) << "standard error";
  EXPECT_EQ(openAs(-1, slavePath_), 55) << "the controlling terminal by its name";
  EXPECT_EQ(openAs(-1, "/dev/tty"), 55) << "the controlling terminal as /dev/tty";
  // The terminal's settings were not touched.
  termios t{};
  ASSERT_EQ(::tcgetattr(master_, &t), 0);
  EXPECT_NE(::cfgetospeed(&t), static_cast<speed_t>(B1200));
  // In the test itself the pseudo-terminal is not its own: a port like any
  // other.
  PosixSerialPort port;
  EXPECT_EQ(openFailure(port, 1), 0);
}

TEST(SerialDevicePath, FollowsTheVariablesWithTtySDefaults) {
  EnvSetting com1("HC11_COM1");
  EnvSetting com2("HC11_COM2");
  com1.unset();
  com2.unset();
  EXPECT_EQ(serialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(serialDevicePath(2), "/dev/ttyS1");
  com1.set("/dev/ttyUSB0");
  com2.set("");
  EXPECT_EQ(serialDevicePath(1), "/dev/ttyUSB0");
  EXPECT_EQ(serialDevicePath(2), "/dev/ttyS1");
  // The port names the device it opens, for reports that name it.
  EXPECT_EQ(PosixSerialPort().devicePath(1), "/dev/ttyUSB0");
  EXPECT_EQ(PosixSerialPort().devicePath(2), "/dev/ttyS1");
  EXPECT_EQ(serialDevicePath(0), "");
  EXPECT_EQ(serialDevicePath(3), "");
}

class SerialPortOpenErrors : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hc11-serial-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/plain-file";
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  void TearDown() override {
    ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string file_;
  EnvSetting com1_{"HC11_COM1"};
};

TEST_F(SerialPortOpenErrors, AnythingButATerminalIsNoSuchPort) {
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing path", dir_ + "/no-such-device"},
      {"missing folder", dir_ + "/no-such-folder/ttyUSB0"},
      {"regular file", file_},
      {"directory", dir_},
      {"/dev/null", "/dev/null"},
  };
  for (const auto& c : cases) {
    com1_.set(c.path);
    PosixSerialPort port;
    std::string where;
    EXPECT_EQ(openFailure(port, 1, &where), 68) << c.name;
    EXPECT_EQ(where, "opening COM1 (" + c.path + ")") << c.name;
    EXPECT_FALSE(port.isOpen()) << c.name;
    EXPECT_EQ(port.fd(), -1) << c.name;
  }
  PosixSerialPort port;
  EXPECT_EQ(openFailure(port, 3), 68);
  EXPECT_EQ(openFailure(port, 0), 68);
}

TEST_F(SerialPortOpenErrors, RefusedAccessIs70) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: file permissions do not refuse access";
  ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
  com1_.set(file_);
  PosixSerialPort port;
  EXPECT_EQ(openFailure(port, 1), 70);
  EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace hc11

#endif  // !_WIN32
