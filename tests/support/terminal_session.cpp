#include "support/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace hc11::e2e {

namespace {

using Clock = std::chrono::steady_clock;

int millisLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

std::optional<std::string> firstLine(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  std::string text = readFile(path);
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

}  // namespace

TerminalSession::TerminalSession(SessionSetup setup)
    : setup_(std::move(setup)), screen_(setup_.rows, setup_.cols) {
  if (setup_.argv.empty()) throw std::invalid_argument("TerminalSession needs a program");

  std::vector<std::string> argv = setup_.argv;
  if (setup_.captureStty) {
    dir_ = std::make_unique<TempDir>("hc11term");
    // The trap keeps the shell alive through a ^C meant for the program
    // (a trapped signal, unlike an ignored one, is reset for the
    // program), so the second stty still runs.
    argv = {"/bin/sh", "-c",
            "trap : INT QUIT; stty -g >\"$0.before\"; \"$@\"; s=$?; stty -g >\"$0.after\"; exit $s",
            dir_->file("stty")};
    argv.insert(argv.end(), setup_.argv.begin(), setup_.argv.end());
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> envStrings;
  bool haveTerm = false;
  for (const auto& [k, v] : setup_.env) haveTerm = haveTerm || k == "TERM";
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = key == "COLUMNS" || key == "LINES" || (key == "TERM" && !haveTerm);
    for (const auto& [k, v] : setup_.env) replaced = replaced || k == key;
    for (const auto& u : setup_.unsetEnv) replaced = replaced || u == key;
    if (!replaced) envStrings.push_back(entry);
  }
  if (!haveTerm) envStrings.push_back("TERM=xterm");
  for (const auto& [k, v] : setup_.env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string workDir = setup_.workDir;

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(setup_.rows);
  ws.ws_col = static_cast<unsigned short>(setup_.cols);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    // The test runner may have these blocked or ignored; the program
    // must start with the defaults.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP, SIGTSTP}) ::signal(sig, SIG_DFL);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
      const char msg[] = "TerminalSession: cannot enter the working directory\n";
      (void)!::write(2, msg, sizeof msg - 1);
      ::_exit(126);
    }
    ::execvpe(args[0], args.data(), envp.data());
    const char msg[] = "TerminalSession: exec failed\n";
    (void)!::write(2, msg, sizeof msg - 1);
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  pidFd_ = openPidFd(pid_);
  if (pidFd_ < 0) throw std::runtime_error("pidfd_open failed");
}

TerminalSession::~TerminalSession() {
  if (!status_) {
    // The program and anything it started share its process group.
    ::kill(-pid_, SIGTERM);
    pollfd p{pidFd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) ::kill(-pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (pidFd_ >= 0) ::close(pidFd_);
}

void TerminalSession::sendKeys(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      // The program is not reading; let its output flow meanwhile.
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      drain();
      continue;
    }
    throw std::runtime_error("sendKeys: " + std::string(std::strerror(errno)));
  }
}

void TerminalSession::drain() {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<std::size_t>(n));
      screen_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EAGAIN) return;
    // EIO: every holder of the slave side has closed it.
    outputClosed_ = true;
    return;
  }
}

void TerminalSession::reap() {
  if (status_) return;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    if (WIFEXITED(st))
      status_ = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
      status_ = 128 + WTERMSIG(st);
    else
      status_ = -1;
  }
}

bool TerminalSession::pump(int timeoutMs) {
  if (outputClosed_ && status_) return false;
  pollfd fds[2] = {{master_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
  // Once the output is closed only the exit is left to wait for, and once
  // the program has exited only its remaining output.
  if (outputClosed_) fds[0].fd = -1;
  if (status_) fds[1].fd = -1;
  int n = ::poll(fds, 2, timeoutMs);
  if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  if (fds[0].revents) drain();
  if (fds[1].revents) reap();
  if (status_ && !outputClosed_) {
    // A program that has exited may still have output in the terminal;
    // take what is there. A grandchild holding the terminal open must not
    // keep the test waiting, so an empty read ends the output here.
    drain();
    outputClosed_ = true;
  }
  return !(outputClosed_ && status_);
}

bool TerminalSession::waitFor(const std::function<bool(const ScreenModel&)>& condition,
                              double timeoutSeconds) {
  const auto deadline = after(timeoutSeconds);
  for (;;) {
    if (condition(screen_)) return true;
    if (outputClosed_ && status_) return false;
    const int left = millisLeft(deadline);
    if (left == 0) return false;
    pump(left);
  }
}

bool TerminalSession::waitForText(std::string_view text, double timeoutSeconds) {
  return waitFor([&](const ScreenModel& s) { return s.contains(text); }, timeoutSeconds);
}

std::optional<int> TerminalSession::waitForExit(double timeoutSeconds) {
  const auto deadline = after(timeoutSeconds);
  while (!(status_ && outputClosed_)) {
    const int left = millisLeft(deadline);
    if (left == 0) break;
    pump(left);
  }
  return status_;
}

std::string TerminalSession::dump() const {
  std::string text;
  for (const auto& l : allLines()) text += "|" + l + "\n";
  return text;
}

std::optional<std::string> TerminalSession::sttyBefore() const {
  if (!dir_) return std::nullopt;
  return firstLine(dir_->file("stty.before"));
}

std::optional<std::string> TerminalSession::sttyAfter() const {
  if (!dir_) return std::nullopt;
  return firstLine(dir_->file("stty.after"));
}

}  // namespace hc11::e2e
