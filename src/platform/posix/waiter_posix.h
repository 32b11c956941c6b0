// Blocking between polls: poll() on the keyboard, the serial port and the
// signal pipe, for at most the time to the caller's next deadline.
#pragma once

#include <optional>

#include "platform/platform.h"
#include "platform/posix/console_posix.h"
#include "platform/posix/keyboard_posix.h"
#include "platform/posix/serial_port_posix.h"
#include "platform/posix/terminal_posix.h"

namespace hc11 {

// What ended one blocking wait.
struct Woken {
  bool any = false;     // an awaited input is readable, or the wait was interrupted
  bool serial = false;  // among them the serial port (data or a hang-up)
};

// When the screen is drawn while the program waits. Console output is
// gathered and sent in batches: at once before a wait for keys or time; in
// a wait for the target's answer it may wait a moment for the answer, so
// that the next byte goes out first:
// - while answers come back within a couple of milliseconds (a fast link,
//   a virtual target), output waits at most that long;
// - on a line that answers at its own pace (17 to 27 ms an echo at 1200
//   baud) the screen is drawn at most every frame, a few cells at a time,
//   and once a frame has passed since the last drawing it is drawn before
//   the wait; output waits at most a tenth of a second for an answer, so a
//   target that falls silent leaves no cell undrawn.
class ScreenPacing {
 public:
  // What a wait works on: the console's buffer and the blocking itself.
  class Io {
   public:
    virtual bool outputPending() = 0;
    virtual void drawOutput() = 0;
    // Blocks until an awaited input may have come, or `ms` have passed.
    virtual Woken block(int ms) = 0;

   protected:
    ~Io() = default;
  };

  // One wait of at most `ms`; `forTarget` when only the target's answer is
  // awaited.
  Woken wait(Io& io, Clock& clock, int ms, bool forTarget);

 private:
  // The target's answers come back within a couple of milliseconds.
  bool quickAnswers_ = true;
  // When the screen was last drawn, on the clock.
  double lastDrawn_ = -1e9;
};

// How long a wait for keys may block: at most `seconds`, and no longer than
// until the keyboard must decide a lone ESC it holds (`keyDeadline`), so
// that the ESC counts as ESC about 30 ms after it came.
double keyWaitSeconds(double seconds, std::optional<double> keyDeadline, double now);

class PosixWaiter : public Waiter, private ScreenPacing::Io {
 public:
  // The port is watched while it is open, and told after each wait whether
  // poll() found it readable. The keyboard is watched in every wait, so
  // that keys are taken in as they arrive, also while the program waits for
  // the target; only a wait for keys returns for them.
  PosixWaiter(PosixConsole& console, PosixKeyboard& keyboard, PosixTerminal& terminal, Clock& clock,
              PosixSerialPort& serial)
      : console_(console),
        keyboard_(keyboard),
        terminal_(terminal),
        clock_(clock),
        serial_(serial) {}
  void idle(double seconds, unsigned waitOn) override;
  // Also takes in the keys that have come: a read of a file of gigabytes
  // leaves no other moment for it for minutes.
  void endIfSignalled() override {
    endOnSignal();
    keyboard_.takeArrived();
  }

 private:
  void endOnSignal();
  bool outputPending() override { return console_.hasPending(); }
  void drawOutput() override { console_.flush(); }
  Woken block(int ms) override;

  PosixConsole& console_;
  PosixKeyboard& keyboard_;
  PosixTerminal& terminal_;
  Clock& clock_;
  PosixSerialPort& serial_;
  ScreenPacing pacing_;
  // What the wait under way watches.
  unsigned waitOn_ = timeOnly;
  bool takeKeys_ = false;      // keys are taken in, though not awaited
  double lastKeyLook_ = -1e9;  // when a wait last looked for keys, on the clock
};

}  // namespace hc11
