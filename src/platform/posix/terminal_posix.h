// The controlling terminal: raw keyboard mode while the program runs, the
// saved settings put back on every way out, and the signals that end or
// suspend the run.
#pragma once

#include <termios.h>

#include <string>

namespace hc11 {

class PosixTerminal {
 public:
  PosixTerminal();
  ~PosixTerminal();
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // Descriptor that becomes readable when a signal that ends the run came.
  int signalFd() const;
  // The ending signal received so far, or 0.
  int pendingSignal() const;
  // Puts the saved terminal settings back (also done by the destructor).
  void restore();
  bool keyboardIsTerminal() const { return saved_; }

 private:
  bool saved_ = false;
};

// Text printed at the very end if stdout takes control sequences, to put its
// colours back; also written by the signal paths.
inline constexpr char terminalReset[] = "\x1b[0m";

// True when `fd` is a terminal that shows colour and cursor sequences: not a
// file or pipe, and TERM is set and not "dumb".
bool showsControlSequences(int fd);

// The farewell of a run ended by `sig`: "Stopped by SIGINT.", and for the
// real-time signals "Stopped by SIGRTMIN+3.". Async-signal-safe: it writes
// into `text` (at least 32 bytes) and returns its length.
std::size_t farewellText(int sig, char* text, std::size_t size);
std::string farewellText(int sig);

// The open serial port, for the paths that end the program from inside a
// signal handler, without unwinding: they put the device's own settings back
// and release it (exclusive flag, lock, modem lines) before the process
// goes. `settings` are the device's settings from before the open, or null.
void notePortOpen(int fd, const termios* settings);
void notePortClosed();

}  // namespace hc11
