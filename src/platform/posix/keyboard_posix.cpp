#include "platform/posix/keyboard_posix.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace hc11 {

PosixKeyboard::PosixKeyboard(Clock& clock, bool terminal, int fd)
    : clock_(clock), terminal_(terminal), fd_(fd) {}

void PosixKeyboard::readAvailable() {
  // stdin is shared with the shell, so it is never made non-blocking: a read
  // happens only after poll() has said it will not block.
  while (!ended_) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    char bytes[256];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of redirected input, a hung-up terminal or a closed stdin: no key
      // can come any more.
      ended_ = true;
      return;
    }
    if (terminal_) {
      decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)), clock_.elapsed());
    } else {
      // Redirected input is taken byte by byte: an ESC is always a key.
      for (ssize_t i = 0; i < n; ++i) plain_.push_back(bytes[i]);
    }
    if (n < static_cast<ssize_t>(sizeof bytes)) return;
  }
}

bool PosixKeyboard::takeArrived() {
  if (arrivalFd() < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return true;
  // A read of the controlling terminal from a background process group
  // stops the process (SIGTTIN). A descriptor that is not the controlling
  // terminal has no foreground group (ENOTTY) and is read freely.
  const pid_t foreground = ::tcgetpgrp(fd_);
  if (foreground >= 0 && foreground != ::getpgrp()) return false;
  readAvailable();
  return true;
}

std::optional<Key> PosixKeyboard::poll() {
  readAvailable();
  if (!terminal_) {
    if (plain_.empty()) return std::nullopt;
    Key key(1, plain_.front());
    plain_.pop_front();
    return key;
  }
  return decoder_.next(clock_.elapsed(), ended_);
}

}  // namespace hc11
