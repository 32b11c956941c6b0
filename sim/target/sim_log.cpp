#include "target/sim_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace hc11::sim {

SimLog::SimLog(const std::string& path, bool toStderr)
    : SimLog(path, std::function<bool()>([toStderr] { return toStderr; })) {}

SimLog::SimLog(const std::string& path, std::function<bool()> toStderr)
    : toStderr_(std::move(toStderr)) {
  if (!path.empty()) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOLBF, 0);
  }
}

SimLog::~SimLog() {
  flush();
  if (file_) std::fclose(file_);
}

void SimLog::line(Micros at, std::string_view text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%11.6f ", static_cast<double>(at) / 1e6);
  pending_ += stamp;
  pending_ += text;
  pending_ += '\n';
}

void SimLog::flush() {
  if (pending_.empty()) return;
  if (file_) {
    std::fwrite(pending_.data(), 1, pending_.size(), file_);
    std::fflush(file_);
  }
  if (toStderr_ && toStderr_()) {
    std::fwrite(pending_.data(), 1, pending_.size(), stderr);
    std::fflush(stderr);
  }
  pending_.clear();
}

std::optional<std::string> writeFileAtomically(const std::string& path,
                                               const std::vector<std::uint8_t>& bytes) {
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return "cannot write " + temp + ": " + std::strerror(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(temp.c_str());
    return "cannot write " + temp;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::string err = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return err;
  }
  return std::nullopt;
}

}  // namespace hc11::sim
