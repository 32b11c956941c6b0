// Small helpers every part of hc11_bench uses: the one failure type, printf
// formatting into a string, the tail of a long text, writing a file.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace hc11::bench {

// A run that went wrong; the bench stops and prints it.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// The last `n` lines of `text`, for failure messages.
std::string lastLines(const std::string& text, std::size_t n);

void writeText(const std::string& path, const std::string& text);

}  // namespace hc11::bench
