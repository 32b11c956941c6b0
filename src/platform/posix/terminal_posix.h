// The controlling terminal: raw keyboard mode while the program runs, the
// saved settings put back on every way out, and the signals that end or
// suspend the run.
#pragma once

#include <atomic>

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

// Text printed at the very end if stdout is a terminal, to put its colours
// back; also written by the signal paths.
inline constexpr char terminalReset[] = "\x1b[0m";

}  // namespace hc11
