// The Windows services themselves, run under Wine in CI: the console and
// the keyboard on pipes (as when output or input is redirected), the files'
// device names and the COM port's open failures. Only the Windows build has
// them to test.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/directory_files.h"
#include "platform/win32/console_win32.h"
#include "platform/win32/keyboard_win32.h"
#include "platform/win32/serial_port_win32.h"
#include "platform/win32/session_win32.h"
#include "platform/win32/waiter_win32.h"
#include "support/run_fixture.h"

namespace hc11::test {
namespace {

// An anonymous pipe, both ends closed at the end.
struct Pipe {
  Pipe() { EXPECT_NE(CreatePipe(&read, &write, nullptr, 0), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read != nullptr) CloseHandle(read);
    read = nullptr;
  }
  void closeWrite() {
    if (write != nullptr) CloseHandle(write);
    write = nullptr;
  }
  void put(const std::string& bytes) const {
    DWORD n = 0;
    ASSERT_NE(WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr), 0);
    ASSERT_EQ(n, bytes.size());
  }
  std::string drain() const {
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read, buf, sizeof buf, &n, nullptr) != 0 && n > 0) out.append(buf, n);
    return out;
  }
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

TEST(Win32Console, PipeGetsTheSameUtf8AsOnPosixWithoutControlSequences) {
  Pipe pipe;
  {
    Win32Console console(pipe.write);
    EXPECT_FALSE(console.isConsole());
    console.setColour(brightWhite, blue);
    std::string all;
    for (int b = 0; b < 64; ++b) all += static_cast<char>(b);
    console.print(all);
    console.moveToColumn(70);
    console.print("|");
    console.endLine();
    console.printLine(std::string(80, '-'));
    console.clear();
    console.print("end");
  }
  pipe.closeWrite();
  const std::string out = pipe.drain();
  for (char ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_TRUE(b >= 0x20 || b == '\n') << "control byte " << int(b) << " reached the output";
  }
  EXPECT_NE(out.find("\u263A\u263B"), std::string::npos) << "bytes 1 and 2 as their glyphs";
  // 64 glyphs, blanks to column 70, the bar; a full row and its line end
  // are one row.
  EXPECT_NE(out.find(std::string(5, ' ') + "|\n" + std::string(80, '-') + "\nend"),
            std::string::npos)
      << out;
}

TEST(Win32Keyboard, RedirectedBytesAreKeysOneByOneUntilTheEnd) {
  Pipe pipe;
  Win32Keyboard keyboard(pipe.read);
  EXPECT_FALSE(keyboard.isConsole());
  ASSERT_NE(keyboard.waitHandle(), nullptr) << "a pipe is waited on through its reader";
  EXPECT_EQ(keyboard.poll(), std::nullopt) << "an empty pipe gives nothing at once";
  EXPECT_EQ(WaitForSingleObject(keyboard.waitHandle(), 0), WAIT_TIMEOUT)
      << "nothing to wait for yet";
  EXPECT_FALSE(keyboard.ended());

  const std::string sent("\x1b[A y\r", 6);
  pipe.put(sent);
  std::string got;
  // Each byte wakes a wait; a generous limit instead of a hang.
  while (got.size() < sent.size() &&
         WaitForSingleObject(keyboard.waitHandle(), 10'000) == WAIT_OBJECT_0) {
    const auto key = keyboard.poll();
    ASSERT_TRUE(key) << "the wait ended without a key";
    ASSERT_EQ(key->size(), 1u) << "escape sequences are not decoded from a pipe";
    got += *key;
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(keyboard.poll(), std::nullopt);
  EXPECT_EQ(WaitForSingleObject(keyboard.waitHandle(), 0), WAIT_TIMEOUT)
      << "all taken: a wait blocks";
  EXPECT_FALSE(keyboard.ended());

  pipe.closeWrite();
  ASSERT_EQ(WaitForSingleObject(keyboard.waitHandle(), 10'000), WAIT_OBJECT_0)
      << "the end wakes a wait";
  EXPECT_EQ(keyboard.poll(), std::nullopt);
  EXPECT_TRUE(keyboard.ended());
  EXPECT_EQ(keyboard.waitHandle(), nullptr)
      << "an ended pipe is not waited on, or the wait would spin";
}

TEST(Win32Keyboard, BytesOfAPipeWhoseWriterHasGoneAreStillKeys) {
  Pipe pipe;
  pipe.put(
      "\x1b"
      "x");
  pipe.closeWrite();
  Win32Keyboard keyboard(pipe.read);
  std::string got;
  for (int round = 0; round < 10 && !keyboard.ended(); ++round) {
    if (HANDLE ready = keyboard.waitHandle()) {
      ASSERT_EQ(WaitForSingleObject(ready, 10'000), WAIT_OBJECT_0);
    }
    if (auto key = keyboard.poll()) got += *key;
  }
  EXPECT_EQ(got,
            "\x1b"
            "x");
  EXPECT_TRUE(keyboard.ended());
}

TEST(Win32Keyboard, MissingStdinHasEnded) {
  Win32Keyboard keyboard(INVALID_HANDLE_VALUE);
  EXPECT_EQ(keyboard.poll(), std::nullopt);
  EXPECT_TRUE(keyboard.ended());
}

// Ctrl-C comes on a thread of Windows' own while the program blocks in a
// wait; the wait must end and the run with it. The stop stays for the rest
// of the process, so this is the one test here that makes one.
TEST(Win32Waiter, CtrlCDuringAWaitEndsTheRun) {
  Win32Session session;
  Pipe screen;
  Win32Console console(screen.write);
  Win32Keyboard keyboard(INVALID_HANDLE_VALUE);
  Win32Waiter waiter(console, keyboard, [] { return false; });
  EXPECT_FALSE(Win32Session::stopRequested());
  waiter.idle(0.001, timeOnly);

  std::thread control([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Win32Session::handleControl(CTRL_C_EVENT));
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    // Far longer than the test may take: only the stop can end it in time.
    for (int i = 0; i < 10; ++i) waiter.idle(60.0, keys);
    ADD_FAILURE() << "the waits ran out without the stop";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 130);
    EXPECT_EQ(end.farewell, "Stopped by Ctrl-C.");
  }
  control.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_THROW(waiter.idle(0.0, timeOnly), ProgramEnd) << "every later wait ends the run too";
  EXPECT_FALSE(Win32Session::handleControl(CTRL_CLOSE_EVENT))
      << "closing the console is Windows' own";
}

TEST(Win32Files, DeviceNamesAreNotFiles) {
  TempDir dir;
  DirectoryFiles files(dir.path().string());
  for (const char* name : {"CON", "nul", "COM1.S19", "lpt1.txt"}) {
    try {
      files.openText(name);
      ADD_FAILURE() << name << " opened";
    } catch (const PlatformFailure& e) {
      EXPECT_EQ(e.code, 75) << name;
    }
  }
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    _putenv_s(name, value);
  }
  ~ScopedEnv() { _putenv_s(name_.c_str(), old_.c_str()); }

 private:
  std::string name_;
  std::string old_;
};

ErrorCode openFailure(Win32SerialPort& port, int number) {
  try {
    port.open(number);
  } catch (const PlatformFailure& e) {
    EXPECT_FALSE(port.isOpen());
    return e.code;
  }
  return 0;
}

TEST(Win32SerialPort, OpenFailures) {
  Win32SerialPort port;
  {
    ScopedEnv env("HC11_COM1", "COM250");
    EXPECT_EQ(openFailure(port, 1), 68) << "no such port";
  }
  {
    // The NUL device opens, but it is no serial port.
    ScopedEnv env("HC11_COM2", "\\\\.\\NUL");
    EXPECT_EQ(openFailure(port, 2), 68);
  }
  EXPECT_EQ(openFailure(port, 3), 68) << "only COM1 and COM2";
}

TEST(Win32SerialPort, ClosedPortRefusesTransfersAndHoldsNothing) {
  Win32SerialPort port;
  EXPECT_EQ(port.waitingCount(), 0);
  try {
    port.writeByte(0x55);
    ADD_FAILURE();
  } catch (const PlatformFailure& e) {
    EXPECT_EQ(e.code, 52);
  }
  try {
    port.readWaiting(1);
    ADD_FAILURE();
  } catch (const PlatformFailure& e) {
    EXPECT_EQ(e.code, 52);
  }
  port.close();
  EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace hc11::test

#endif  // _WIN32
