// Event-driven waits of the end-to-end tests (POSIX): for something to
// change in a directory, or for a child process to end.
#pragma once

#include <functional>
#include <string>

namespace hc11::e2e {

// Waits for `condition` to hold, re-checking whenever something in
// `directory` is created, written, renamed or removed, or `pidFd` (if not
// -1) says its process ended. Returns the final check's result; the timeout
// is only a safety limit.
bool waitInDirectory(const std::string& directory, const std::function<bool()>& condition,
                     double timeoutSeconds, int pidFd = -1);

// pidfd_open(2), for poll()-ing on a child's exit.
int openPidFd(int pid);

}  // namespace hc11::e2e
