#include "platform/posix/uucp_lock.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace hc11 {

namespace {

std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buffer[64];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(got));
}

bool processLives(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::optional<pid_t> parseLockPid(const std::string& content) {
  std::size_t i = 0;
  while (i < content.size() && content[i] == ' ') ++i;
  long long pid = 0;
  const std::size_t digits = i;
  while (i < content.size() && content[i] >= '0' && content[i] <= '9') {
    pid = pid * 10 + (content[i] - '0');
    if (pid > INT_MAX) return std::nullopt;
    ++i;
  }
  if (i == digits || pid <= 0) return std::nullopt;
  if (i < content.size() && content[i] == '\n') ++i;
  if (i != content.size()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::string lockFileName(const std::string& devicePath) {
  std::string path = devicePath;
  if (char* real = ::realpath(devicePath.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  const std::size_t slash = path.rfind('/');
  return "LCK.." + (slash == std::string::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> systemLockDirectories() {
  std::vector<std::string> found;
  std::vector<std::pair<dev_t, ino_t>> seen;
  // /var/lock first: where the traditional programs look, on Debian a
  // symlink to /run/lock.
  for (const char* dir : {"/var/lock", "/run/lock"}) {
    struct stat s {};
    if (::stat(dir, &s) != 0 || !S_ISDIR(s.st_mode)) continue;
    bool again = false;
    for (const auto& [d, n] : seen) again = again || (d == s.st_dev && n == s.st_ino);
    if (again) continue;
    seen.emplace_back(s.st_dev, s.st_ino);
    found.emplace_back(dir);
  }
  return found;
}

std::optional<UucpLock::Holder> UucpLock::acquire(const std::vector<std::string>& directories,
                                                  const std::string& name) {
  release();
  for (const std::string& dir : directories) {
    const std::string path = dir + "/" + name;
    const auto content = readSmallFile(path);
    if (!content) continue;
    const auto pid = parseLockPid(*content);
    // A lock whose text is not a process id is left alone and not
    // honoured: nobody can tell who holds it.
    if (!pid) continue;
    if (*pid != ::getpid() && processLives(*pid)) return Holder{*pid, path};
    (void)::unlink(path.c_str());  // stale: its process has ended
  }
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  for (const std::string& dir : directories) {
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Taken between the look and now: by a live process, or the look
      // above would have removed it.
      if (errno == EEXIST) {
        const auto content = readSmallFile(path);
        const auto pid = content ? parseLockPid(*content) : std::nullopt;
        if (pid && *pid != ::getpid()) return Holder{*pid, path};
      }
      continue;
    }
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    if (!written) {
      (void)::unlink(path.c_str());
      continue;
    }
    path_ = path;
    break;
  }
  return std::nullopt;
}

void UucpLock::release() {
  if (path_.empty()) return;
  // Only a lock that still names this process is removed.
  const auto content = readSmallFile(path_);
  const auto pid = content ? parseLockPid(*content) : std::nullopt;
  if (pid && *pid == ::getpid()) (void)::unlink(path_.c_str());
  path_.clear();
}

}  // namespace hc11

#endif  // !_WIN32
