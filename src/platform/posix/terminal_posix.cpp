#include "platform/posix/terminal_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hc11 {

namespace {

// Shared with the signal handlers, so plain globals of async-safe types.
termios savedSettings{};
termios rawSettings{};
volatile sig_atomic_t haveSaved = 0;
volatile sig_atomic_t endingSignal = 0;
volatile sig_atomic_t resetColours = 0;
int selfPipe[2] = {-1, -1};
int realTimeFirst = -1;
int realTimeLast = -1;

// The serial port as the handlers see it. The descriptor is set last and
// cleared first, so a handler never sees it with half-written settings.
volatile sig_atomic_t portFd = -1;
termios portSettings{};
volatile sig_atomic_t havePortSettings = 0;

// Signals whose default action ends the process and that come from outside
// (or from the program's own output: SIGXFSZ past the file size limit). They
// end the run as SIGINT does.
constexpr int endingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2, SIGALRM,
    SIGPIPE,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGTRAP,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

// Faults raised by the instruction that runs (or by abort): the program
// cannot go on, but the terminal and the port are put right before it dies
// of the same signal.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

struct sigaction previousFault[NSIG];

struct NamedSignal {
  int sig;
  const char* name;
};
constexpr NamedSignal signalNames[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},     {SIGPIPE, "SIGPIPE"},
    {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGTRAP, "SIGTRAP"},
#if defined(SIGPOLL)
    {SIGPOLL, "SIGPOLL"},
#endif
#if defined(SIGSTKFLT)
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#if defined(SIGPWR)
    {SIGPWR, "SIGPWR"},
#endif
};

std::size_t append(char* text, std::size_t at, std::size_t size, const char* part) {
  while (*part != '\0' && at + 1 < size) text[at++] = *part++;
  text[at] = '\0';
  return at;
}

std::size_t appendNumber(char* text, std::size_t at, std::size_t size, int n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && k < 11);
  while (k > 0 && at + 1 < size) text[at++] = digits[--k];
  text[at] = '\0';
  return at;
}

void writeAll(int fd, const char* text, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, text, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    n -= static_cast<std::size_t>(done);
  }
}

// SIGTTOU blocked: a process in a background process group may then change
// the terminal's settings and write to it. Without this, a shell that takes
// the terminal back before a handler restores it (a job under a wrapper that
// forks, such as make) would stop the program inside its own handler.
class TtouBlocked {
 public:
  TtouBlocked() {
    sigset_t ttou;
    ::sigemptyset(&ttou);
    ::sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old_);
  }
  ~TtouBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;

 private:
  sigset_t old_;
};

// The keyboard's settings as they were, and the terminal's colours.
// `when` is TCSADRAIN on the ordinary ways out; the paths that end inside a
// handler use TCSANOW, since output that cannot drain must not hold them.
void putBack(int when) {
  const TtouBlocked ttou;
  if (haveSaved) ::tcsetattr(STDIN_FILENO, when, &savedSettings);
  if (resetColours) writeAll(STDOUT_FILENO, terminalReset, sizeof terminalReset - 1);
}

// What closing the port does, done from a handler: the process is about to
// go, and the kernel closes the descriptor then.
void releasePortNow() {
  const int fd = portFd;
  if (fd < 0) return;
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIC, &lines);
  if (havePortSettings) (void)::tcsetattr(fd, TCSANOW, &portSettings);
  (void)::ioctl(fd, TIOCNXCL);
  (void)::flock(fd, LOCK_UN);
}

// Ends the process at once with the farewell of `sig`, after putting
// the terminal and the port right.
[[noreturn]] void endNow(int sig) {
  releasePortNow();
  putBack(TCSANOW);
  char text[64];
  const bool tty = ::isatty(STDOUT_FILENO) != 0;
  std::size_t n = append(text, 0, sizeof text, tty ? "\r\n" : "\n");
  n += farewellText(sig, text + n, sizeof text - n);
  n = append(text, n, sizeof text, tty ? "\r\n" : "\n");
  writeAll(STDOUT_FILENO, text, n);
  ::_exit(128 + sig);
}

void onEndingSignal(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  // A SIGPIPE the kernel raises for the program's own write to a pipe
  // without a reader: the write fails with EPIPE instead and the console
  // goes on without its screen. One sent by another process ends the run.
  if (sig == SIGPIPE && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid()) {
    errno = saved;
    return;
  }
  // A second signal while the first is being handled: the run is stuck
  // somewhere, so leave now, with the port released and the terminal as it
  // was.
  if (endingSignal != 0) endNow(sig);
  endingSignal = sig;
  if (selfPipe[1] >= 0) (void)!::write(selfPipe[1], "s", 1);
  errno = saved;
}

void onFault(int sig, siginfo_t* info, void*) {
  releasePortNow();
  putBack(TCSANOW);
  // A fault the instruction raised recurs when this handler returns, and
  // the handler that was there before (the default, or a sanitizer's with
  // its report) takes it. One that was sent (kill, abort) is sent again to
  // the default action: there is nothing for a sanitizer to report.
  if (info != nullptr && info->si_code > 0) {
    ::sigaction(sig, &previousFault[sig], nullptr);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

void onContinue(int);

void onStop(int) {
  const int saved = errno;
  // Give the shell its terminal back while we are suspended.
  putBack(TCSADRAIN);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  ::sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  ::raise(SIGTSTP);
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  struct sigaction stop {};
  stop.sa_handler = onStop;
  ::sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &stop, nullptr);
  // Raw mode again only in the foreground: a job continued in the
  // background (bg) leaves the terminal to the shell until fg continues it
  // once more.
  const TtouBlocked ttou;
  if (haveSaved && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp())
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &rawSettings);
  errno = saved;
}

// A signal that was ignored when the program started (nohup, a job started
// with & by a shell without job control) stays ignored.
bool ignoredAtStart(int sig) {
  struct sigaction now {};
  return ::sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
         now.sa_handler == SIG_IGN;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

void installEnding(int sig) {
  if (ignoredAtStart(sig)) return;
  struct sigaction action {};
  action.sa_sigaction = onEndingSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  ::sigaction(sig, &action, nullptr);
}

void installFaults() {
  // A stack overflow leaves no stack for the handler: it runs on a stack of
  // its own, unless one is already set up (a sanitizer's).
  static char faultStack[64 * 1024];
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = faultStack;
    ours.ss_size = sizeof faultStack;
    (void)::sigaltstack(&ours, nullptr);
  }
  for (int sig : faultSignals) {
    struct sigaction action {};
    action.sa_sigaction = onFault;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    struct sigaction before {};
    ::sigaction(sig, &action, &before);
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction == onFault) continue;
    previousFault[sig] = before;
  }
}

}  // namespace

bool showsControlSequences(int fd) {
  if (::isatty(fd) == 0) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

std::size_t farewellText(int sig, char* text, std::size_t size) {
  std::size_t n = append(text, 0, size, "Stopped by ");
  const char* name = nullptr;
  for (const NamedSignal& s : signalNames)
    if (s.sig == sig) name = s.name;
  if (name != nullptr) {
    n = append(text, n, size, name);
  } else if (realTimeFirst > 0 && sig >= realTimeFirst && sig <= realTimeLast) {
    n = append(text, n, size, "SIGRTMIN");
    if (sig > realTimeFirst)
      n = appendNumber(text, append(text, n, size, "+"), size, sig - realTimeFirst);
  } else {
    n = appendNumber(text, append(text, n, size, "signal "), size, sig);
  }
  return append(text, n, size, ".");
}

std::string farewellText(int sig) {
  char text[64];
  return std::string(text, farewellText(sig, text, sizeof text));
}

void notePortOpen(int fd, const termios* settings) {
  portFd = -1;
  havePortSettings = 0;
  if (settings != nullptr) {
    portSettings = *settings;
    havePortSettings = 1;
  }
  portFd = fd;
}

void notePortClosed() {
  portFd = -1;
  havePortSettings = 0;
}

PosixTerminal::PosixTerminal() {
  if (selfPipe[0] < 0 && ::pipe(selfPipe) == 0) {
    for (int fd : selfPipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  realTimeFirst = SIGRTMIN;
  realTimeLast = SIGRTMAX;
#endif
  resetColours = showsControlSequences(STDOUT_FILENO) ? 1 : 0;
  for (int sig : endingSignals) installEnding(sig);
  for (int sig = realTimeFirst; realTimeFirst > 0 && sig <= realTimeLast; ++sig) installEnding(sig);
  installFaults();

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
  const TtouBlocked ttou;
  if (haveSaved) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedSettings);
}

int PosixTerminal::signalFd() const { return selfPipe[0]; }

int PosixTerminal::pendingSignal() const { return endingSignal; }

}  // namespace hc11
