#include "platform/directory_files.h"
#include "platform/host.h"
#include "platform/steady_clock.h"
#include "platform/win32/console_win32.h"
#include "platform/win32/keyboard_win32.h"
#include "platform/win32/serial_port_win32.h"
#include "platform/win32/session_win32.h"
#include "platform/win32/speaker_win32.h"
#include "platform/win32/waiter_win32.h"

namespace hc11 {

namespace {

// Members in the order they are built; torn down in reverse, so the port is
// closed and the console flushed before the console's modes go back.
class Win32Host : public HostPlatform {
 public:
  Win32Host(int argc, char** argv)
      : waiter_(console_, keyboard_, [this] { return serial_.isOpen(); }),
        files_(".", &waiter_),
        speaker_(clock_, waiter_),
        platform_{console_,
                  keyboard_,
                  speaker_,
                  clock_,
                  files_,
                  serial_,
                  waiter_,
                  commandTail(argc, argv),
                  keyboard_.isConsole() && console_.isConsole()} {}
  ~Win32Host() override {
    serial_.close();
    console_.setColour(lightGrey, black);
    console_.flush();
  }
  Platform& platform() override { return platform_; }

 private:
  Win32Session session_;
  SteadyClock clock_;
  Win32Console console_;
  Win32Keyboard keyboard_;
  Win32SerialPort serial_;
  Win32Waiter waiter_;
  DirectoryFiles files_;
  BeepSpeaker speaker_;
  Platform platform_;
};

}  // namespace

std::unique_ptr<HostPlatform> makeHostPlatform(int argc, char** argv) {
  return std::make_unique<Win32Host>(argc, argv);
}

}  // namespace hc11
