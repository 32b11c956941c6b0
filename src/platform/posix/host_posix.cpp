#include <unistd.h>

#include "platform/host.h"
#include "platform/posix/console_posix.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/keyboard_posix.h"
#include "platform/posix/serial_port_posix.h"
#include "platform/posix/speaker_posix.h"
#include "platform/posix/terminal_posix.h"
#include "platform/posix/waiter_posix.h"
#include "platform/steady_clock.h"

namespace hc11 {

namespace {

// Members in the order they are built; torn down in reverse, so the port is
// closed and the console flushed before the terminal settings go back.
class PosixHost : public HostPlatform {
 public:
  PosixHost(int argc, char** argv)
      : keyboard_(clock_, terminal_.keyboardIsTerminal()),
        waiter_(console_, keyboard_, terminal_, clock_, serial_),
        files_(".", &waiter_),
        speaker_(console_, clock_, waiter_),
        platform_{console_,
                  keyboard_,
                  speaker_,
                  clock_,
                  files_,
                  serial_,
                  waiter_,
                  commandTail(argc, argv),
                  terminal_.keyboardIsTerminal() && console_.isTerminal()} {}
  ~PosixHost() override {
    serial_.close();
    console_.setColour(lightGrey, black);
    console_.flush();
  }
  Platform& platform() override { return platform_; }

 private:
  PosixTerminal terminal_;
  SteadyClock clock_;
  PosixConsole console_;
  PosixKeyboard keyboard_;
  PosixSerialPort serial_;
  PosixWaiter waiter_;
  PosixFiles files_;
  BellSpeaker speaker_;
  Platform platform_;
};

}  // namespace

std::unique_ptr<HostPlatform> makeHostPlatform(int argc, char** argv) {
  return std::make_unique<PosixHost>(argc, argv);
}

}  // namespace hc11
