/*
 * Reads and resets the kernel's record of this process's peak memory through two /proc files.
 */
#include "support/process_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace hc11::test {

long long peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    long long kilobytes = -1;
    fields >> kilobytes;
    return kilobytes < 0 ? -1 : kilobytes * 1024;
  }
  return -1;
}

bool resetPeakResident() {
  // "5" resets the peak to the present resident size (proc(5), clear_refs).
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  // The stream buffers the write, so without the flush its state would be tested before the kernel
  // had accepted or rejected the request.
  refs.flush();
  return static_cast<bool>(refs) && peakResidentBytes() >= 0;
}

}  // namespace hc11::test
