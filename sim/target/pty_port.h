// The target's end of the serial cable: a pseudo-terminal master and the
// symlink the host opens.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <vector>

namespace hc11::sim {

// The target's end of the serial cable: the master side of a
// pseudo-terminal, with a symlink that the host opens instead of a COM port.
//
// The master runs in packet mode, so the host's input flushes and flow
// control changes show up as status reads, and the slave device is watched
// with inotify so that every open and close by the host is seen, even those
// that change nothing else.
class PtyPort {
 public:
  explicit PtyPort(std::string linkPath);  // throws std::runtime_error
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  int master() const { return master_; }
  int watchFd() const { return inotify_; }
  const std::string& slaveName() const { return slaveName_; }
  const std::string& linkPath() const { return linkPath_; }
  // What the link replaced when it was first made, if anything.
  const std::string& replacedTarget() const { return replaced_; }

  // Opens (+1) and closes (-1) of the slave by the host, in order.
  std::vector<int> readOpenClose();

  std::optional<termios> slaveTermios() const;
  // Drops bytes sent to the host that it has not read.
  void discardToHost();

  // Unplugs the cable: the host's open terminal goes dead, and a fresh
  // one appears behind the same link for the host's next open.
  void renew();

  // Removes the link if it still points at this terminal.
  void removeLink();

 private:
  void openTerminal();
  void pointLink();

  std::string linkPath_;
  std::string slaveName_;
  std::string replaced_;
  int master_ = -1;
  int inotify_ = -1;
  int watch_ = -1;
};

}  // namespace hc11::sim
