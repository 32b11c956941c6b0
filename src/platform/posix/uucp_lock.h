// UUCP-style lock files (LCK..ttyS0 in /var/lock or /run/lock), the only
// claim on a serial port that terminal programs such as minicom and
// microcom make and look for: they take neither flock nor TIOCEXCL. The
// port honours a live one and leaves one of its own while it has the port
// open, so that those programs keep away from a running installation.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace hc11 {

// The process id a lock file holds: HDB UUCP's ten-column decimal text
// ("      1234\n"), leading blanks and a line end allowed. Nothing for any
// other content.
std::optional<pid_t> parseLockPid(const std::string& content);

// The lock file's name for a device: "LCK.." and the device's own name
// after symlinks are followed (/dev/serial/by-id/... locks its ttyUSB0).
std::string lockFileName(const std::string& devicePath);

// Where this system keeps lock files: those of /var/lock and /run/lock that
// are directories, each real directory once.
std::vector<std::string> systemLockDirectories();

class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock() { release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  struct Holder {
    pid_t pid;
    std::string path;
  };
  // Looks for a live lock on `name` in every directory; a lock left by a
  // process that has ended is removed. Then leaves a lock of this process
  // in the first directory that takes one (a directory this user may not
  // write to is passed over: the port's own locks still guard it). Returns
  // the holder when another live process has the port locked.
  std::optional<Holder> acquire(const std::vector<std::string>& directories,
                                const std::string& name);
  // Removes the lock this object left, if any.
  void release();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace hc11
