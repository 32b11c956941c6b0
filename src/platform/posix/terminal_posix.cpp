#include "platform/posix/terminal_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace hc11 {

namespace {

// Shared with the signal handlers, so plain globals of async-safe types.
termios savedSettings{};
termios rawSettings{};
volatile sig_atomic_t haveSaved = 0;
volatile sig_atomic_t endingSignal = 0;
int selfPipe[2] = {-1, -1};

void putBack() {
  if (haveSaved) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedSettings);
}

void onEndingSignal(int sig) {
  const int saved = errno;
  if (endingSignal != 0) {
    // A second signal while the first is being handled: the run is stuck
    // somewhere, so leave now with the terminal as it was.
    putBack();
    if (::isatty(STDOUT_FILENO)) (void)!::write(STDOUT_FILENO, terminalReset, sizeof terminalReset - 1);
    ::_exit(128 + sig);
  }
  endingSignal = sig;
  if (selfPipe[1] >= 0) (void)!::write(selfPipe[1], "s", 1);
  errno = saved;
}

void onStop(int) {
  const int saved = errno;
  // Give the shell its terminal back while we are suspended.
  putBack();
  if (::isatty(STDOUT_FILENO)) (void)!::write(STDOUT_FILENO, terminalReset, sizeof terminalReset - 1);
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  struct sigaction stop {};
  stop.sa_handler = onStop;
  ::sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  if (haveSaved) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &rawSettings);
  errno = saved;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

PosixTerminal::PosixTerminal() {
  if (selfPipe[0] < 0 && ::pipe(selfPipe) == 0) {
    for (int fd : selfPipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  // A closed stdout or a reader that went away must not kill the run with
  // SIGPIPE: writes then fail with EPIPE and the console stops writing.
  ::signal(SIGPIPE, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) install(sig, onEndingSignal);

  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
    rawSettings = savedSettings;
    // Keys one at a time, not echoed; ISIG stays so Ctrl-C still stops the
    // run, OPOST stays so output is not changed.
    rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    rawSettings.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
    rawSettings.c_cc[VMIN] = 1;
    rawSettings.c_cc[VTIME] = 0;
    haveSaved = 1;
    saved_ = true;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &rawSettings);
    install(SIGTSTP, onStop);
    install(SIGCONT, onContinue);
  }
}

PosixTerminal::~PosixTerminal() {
  restore();
  ::signal(SIGTSTP, SIG_DFL);
  ::signal(SIGCONT, SIG_DFL);
}

void PosixTerminal::restore() {
  putBack();
}

int PosixTerminal::signalFd() const { return selfPipe[0]; }

int PosixTerminal::pendingSignal() const { return endingSignal; }

}  // namespace hc11
