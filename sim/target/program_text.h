// What a running program sends over the SCI, gathered into log lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hc11::sim {

// Printable text becomes "program says: TEXT" lines, ended by CR, LF or CR LF
// (or after 72 characters); other bytes become "program sends (hex): .."
// lines of up to 16. A line without an end goes out once the program has
// been quiet for `pause` seconds of chip time, or on flush().
class ProgramText {
 public:
  static constexpr double pause = 0.05;

  explicit ProgramText(std::function<void(const std::string&)> emit) : emit_(std::move(emit)) {}

  void add(std::uint8_t value, double atSeconds);
  void flushIfQuiet(double nowSeconds);
  void flush();
  // A reset: a CR before it does not pair with an LF after it.
  void restart() { lastCr_ = false; }

 private:
  void flushText();
  void flushHex();

  std::function<void(const std::string&)> emit_;
  std::string text_;
  std::vector<std::uint8_t> hex_;
  bool lastCr_ = false;
  double lastAt_ = 0.0;
};

}  // namespace hc11::sim
