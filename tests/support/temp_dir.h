// Private temporary directories, whole-file reads and writes, and the
// event-driven wait for something to change in a directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hc11::e2e {

// A private directory under $TMPDIR (or /tmp), removed with everything in
// it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "hc11e2e");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readTextFile(const std::string& path);  // empty if missing
std::vector<std::uint8_t> readBinaryFile(const std::string& path);
void writeBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Waits for `condition` to hold, re-checking whenever something in
// `directory` is created, written, renamed or removed, or `pidFd` (if not
// -1) says its process ended. Returns the final check's result; the timeout
// is only a safety limit.
bool waitInDirectory(const std::string& directory, const std::function<bool()>& condition, double timeoutSeconds,
                     int pidFd = -1);

// pidfd_open(2), for poll()-ing on a child's exit.
int openPidFd(int pid);

}  // namespace hc11::e2e
