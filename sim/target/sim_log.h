// hc11sim's event log, written once per turn of the event loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "target/fault_plan.h"

namespace hc11::sim {

// The event log. Lines are collected and written out once per turn of the
// event loop, after the target's answer has gone to the host, so that
// logging never delays an echo.
class SimLog {
 public:
  SimLog(const std::string& path, bool toStderr);
  // The copy on stderr only while `toStderr` says so, asked at each flush
  // (stderr may be a terminal that another job has in the foreground).
  SimLog(const std::string& path, std::function<bool()> toStderr);
  ~SimLog();
  SimLog(const SimLog&) = delete;
  SimLog& operator=(const SimLog&) = delete;

  void line(Micros at, std::string_view text);
  void flush();

 private:
  std::FILE* file_ = nullptr;
  std::function<bool()> toStderr_;
  std::string pending_;
};

// Writes `bytes` to `path` through a temporary file and a rename, so that a
// reader sees either the old or the new contents. Returns an error message.
std::optional<std::string> writeFileAtomically(const std::string& path,
                                               const std::vector<std::uint8_t>& bytes);

}  // namespace hc11::sim
