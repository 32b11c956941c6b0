#include "hc11sim/user_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace hc11::sim {

namespace {

// The terminal as it was, for a signal that ends the program before the
// destructor can put it back.
termios fatalRestore{};
volatile std::sig_atomic_t fatalRestoreSet = 0;

// Only async-signal-safe calls: the ioctl behind tcgetpgrp, tcsetattr, raise.
void restoreAndDie(int signo) {
  pid_t group = 0;
  if (fatalRestoreSet && ::ioctl(STDIN_FILENO, TIOCGPGRP, &group) == 0 && group == ::getpgrp())
    ::tcsetattr(STDIN_FILENO, TCSANOW, &fatalRestore);
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

// Every signal whose default is to end the process, but those the event
// loops take through their descriptor (SIGINT, SIGTERM, SIGHUP) and the two
// no handler can catch.
constexpr int fatalSignals[] = {SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT};

}  // namespace

bool ownsTerminal(int fd) {
  if (::isatty(fd) != 1) return false;
  const pid_t group = ::tcgetpgrp(fd);
  return group > 0 && group == ::getpgrp();
}

void printLinkLine(const std::string& link, const std::string& slave) {
  std::printf("hc11sim: %s -> %s\n", link.c_str(), slave.c_str());
  std::fflush(stdout);
}

bool mayWrite(int fd) { return ::isatty(fd) != 1 || ownsTerminal(fd); }

bool logMayUseStderr() {
  return ::isatty(STDERR_FILENO) != 1 ||
         (ownsTerminal(STDERR_FILENO) && ownsTerminal(STDIN_FILENO));
}

UserTerminal::UserTerminal(Mode mode) : mode_(mode), isTerminal_(::isatty(STDIN_FILENO) == 1) {
  if (!isTerminal_) return;
  for (int signo : fatalSignals) {
    struct sigaction action {};
    action.sa_handler = restoreAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(signo, &action, nullptr);
  }
}

UserTerminal::~UserTerminal() { giveBack(); }

bool UserTerminal::update() {
  if (!isTerminal_) return false;
  if (!ownsTerminal(STDIN_FILENO)) {
    // The job in the foreground has the terminal and its own settings on it.
    taken_ = false;
    return false;
  }
  if (taken_) return true;
  if (!original_) {
    termios tio{};
    if (::tcgetattr(STDIN_FILENO, &tio) != 0) return false;
    original_ = tio;
    fatalRestore = tio;
    fatalRestoreSet = 1;
  }
  // From the settings first found: a shell that brings the job back with fg
  // may put back the ones it had when the job left.
  termios tio = *original_;
  if (mode_ == Mode::raw) {
    ::cfmakeraw(&tio);
  } else {
    tio.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  }
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &tio);
  taken_ = true;
  return true;
}

void UserTerminal::giveBack() {
  if (original_ && ownsTerminal(STDIN_FILENO)) ::tcsetattr(STDIN_FILENO, TCSANOW, &*original_);
  taken_ = false;
}

}  // namespace hc11::sim
