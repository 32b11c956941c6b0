// Lock files as terminal programs leave them: who holds the port, what a
// stale one is, and that the port's own lock goes with the port.
#include "platform/posix/uucp_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace hc11 {
namespace {

TEST(UucpLockPid, IsReadFromTheTextsProgramsWrite) {
  const struct {
    const char* text;
    std::optional<pid_t> pid;
  } cases[] = {
      {"      1234\n", 1234},  // HDB UUCP, minicom
      {"  42\n", 42},          // microcom's %4d
      {"77", 77},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"0\n", std::nullopt},
      {"12a\n", std::nullopt},
      {"-5\n", std::nullopt},
      {"12\n\n", std::nullopt},
      {"99999999999\n", std::nullopt},
      {"  12 \n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLockPid(c.text), c.pid) << '"' << c.text << '"';
}

TEST(UucpLockName, IsTheDevicesOwnNameBehindSymlinks) {
  test::TempDir dir;
  dir.write("ttyUSB7", "");
  ASSERT_EQ(::symlink(dir.file("ttyUSB7").c_str(), dir.file("by-id").c_str()), 0);
  EXPECT_EQ(lockFileName(dir.file("by-id")), "LCK..ttyUSB7");
  EXPECT_EQ(lockFileName("/dev/ttyS0"), "LCK..ttyS0");
}

std::string ownLockText() {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  return text;
}

// A process id that no process has: a child that has been reaped.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(UucpLock, LeavesItsOwnLockWhileHeldAndRemovesItAtRelease) {
  test::TempDir first, second;
  {
    UucpLock lock;
    EXPECT_FALSE(lock.acquire({first.path().string(), second.path().string()}, "LCK..ttyS0"));
    EXPECT_EQ(lock.path(), first.file("LCK..ttyS0"));
    EXPECT_EQ(test::readFile(first.file("LCK..ttyS0")), ownLockText());
    EXPECT_FALSE(std::ifstream(second.file("LCK..ttyS0")).good()) << "one lock, not two";
  }  // released with the object
  EXPECT_FALSE(std::ifstream(first.file("LCK..ttyS0")).good());
}

TEST(UucpLock, ALiveHolderKeepsThePortInAnyDirectory) {
  test::TempDir first, second;
  // The test's parent lives as long as the test does.
  char text[16];
  std::snprintf(text, sizeof text, "%4d\n", static_cast<int>(::getppid()));
  second.write("LCK..ttyS0", text);
  UucpLock lock;
  const auto holder = lock.acquire({first.path().string(), second.path().string()}, "LCK..ttyS0");
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, ::getppid());
  EXPECT_EQ(holder->path, second.file("LCK..ttyS0"));
  EXPECT_TRUE(lock.path().empty());
  EXPECT_FALSE(std::ifstream(first.file("LCK..ttyS0")).good()) << "no lock of ours beside it";
  EXPECT_EQ(test::readFile(second.file("LCK..ttyS0")), text) << "the holder's lock untouched";
}

TEST(UucpLock, AStaleLockIsRemovedAndReplaced) {
  test::TempDir dir;
  dir.write("LCK..ttyS0", std::to_string(endedProcess()) + "\n");
  UucpLock lock;
  EXPECT_FALSE(lock.acquire({dir.path().string()}, "LCK..ttyS0"));
  EXPECT_EQ(test::readFile(dir.file("LCK..ttyS0")), ownLockText());
}

TEST(UucpLock, ALockThatNamesNoProcessIsNeitherHonouredNorRemoved) {
  test::TempDir dir;
  dir.write("LCK..ttyS0", "who knows\n");
  UucpLock lock;
  EXPECT_FALSE(lock.acquire({dir.path().string()}, "LCK..ttyS0"));
  EXPECT_EQ(test::readFile(dir.file("LCK..ttyS0")), "who knows\n");
  EXPECT_TRUE(lock.path().empty());
}

TEST(UucpLock, ADirectoryItMayNotWriteIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
  test::TempDir closed, open;
  ASSERT_EQ(::chmod(closed.path().c_str(), 0555), 0);
  UucpLock lock;
  EXPECT_FALSE(lock.acquire({closed.path().string(), open.path().string()}, "LCK..ttyS0"));
  EXPECT_EQ(lock.path(), open.file("LCK..ttyS0"));
}

}  // namespace
}  // namespace hc11
