/*
 * Creates a pseudo-terminal for the host and keeps a symlink pointing at its slave side. The
 * constructor opens inotify, then the terminal with its watch, and publishes the link last, so the
 * host's first open through it is already watched. renew repeats the last two steps for a
 * replacement terminal while the inotify descriptor stays the same.
 */
#include "target/pty_port.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hc11::sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::optional<std::string> readLink(const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

PtyPort::PtyPort(std::string linkPath) : linkPath_(std::move(linkPath)) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling one left from an earlier run is accepted and
  // replaced.
  if (::lstat(linkPath_.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode))
      throw std::runtime_error(linkPath_ + " exists and is not a symlink; not replacing it");
    replaced_ = readLink(linkPath_).value_or("?");
  }
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) fail("inotify_init1");
  openTerminal();
  pointLink();
}

PtyPort::~PtyPort() {
  // Must come before the close: removeLink recognises its link by the slave name, which the system
  // may give to another process once the master is closed.
  removeLink();
  if (master_ >= 0) ::close(master_);
  if (inotify_ >= 0) ::close(inotify_);
}

void PtyPort::openTerminal() {
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail("posix_openpt");
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    // close may overwrite errno, which fail reads.
    int saved = errno;
    ::close(fd);
    errno = saved;
    fail("grantpt/unlockpt");
  }
  char name[128];
  if (::ptsname_r(fd, name, sizeof name) != 0) {
    ::close(fd);
    fail("ptsname_r");
  }
  int on = 1;
  if (::ioctl(fd, TIOCPKT, &on) != 0) {
    ::close(fd);
    fail("TIOCPKT");
  }
  int wd = ::inotify_add_watch(inotify_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  if (wd < 0) {
    ::close(fd);
    fail(std::string("inotify_add_watch ") + name);
  }
  master_ = fd;
  watch_ = wd;
  slaveName_ = name;
}

void PtyPort::pointLink() {
  // A symlink made aside and renamed over the link replaces it in one step,
  // so a host never finds the path missing.
  const std::string temp = linkPath_ + ".new." + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(slaveName_.c_str(), temp.c_str()) != 0) fail("symlink " + temp);
  if (::rename(temp.c_str(), linkPath_.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    fail("rename to " + linkPath_);
  }
}

std::vector<int> PtyPort::readOpenClose() {
  std::vector<int> events;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      // Events still queued for a terminal that renew has replaced carry the old watch number and
      // are skipped.
      if (e->wd == watch_) {
        if (e->mask & IN_OPEN) events.push_back(+1);
        if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) events.push_back(-1);
      }
      p += sizeof(inotify_event) + e->len;
    }
  }
  return events;
}

std::optional<termios> PtyPort::slaveTermios() const {
  // On Linux the master's termios calls act on the slave side.
  termios t{};
  if (::tcgetattr(master_, &t) != 0) return std::nullopt;
  return t;
}

void PtyPort::discardToHost() { ::tcflush(master_, TCOFLUSH); }

void PtyPort::renew() {
  const int oldMaster = master_;
  const int oldWatch = watch_;
  // Opened while the old master is still open, so the new slave gets another name. The link moves
  // before the old terminal dies, so a host that reopens at once finds the new one.
  openTerminal();
  pointLink();
  ::inotify_rm_watch(inotify_, oldWatch);
  ::close(oldMaster);
}

void PtyPort::removeLink() {
  if (linkPath_.empty()) return;
  // A link that is gone or points elsewhere, for instance at another instance's terminal, is left
  // alone.
  if (readLink(linkPath_) == slaveName_) ::unlink(linkPath_.c_str());
}

}  // namespace hc11::sim
