// The bench's report: the sections' text, the CPU table and the goals, put
// together at the end, printed and left in results.txt.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cpu_meter.h"
#include "sim_log.h"

namespace hc11::bench {

class Report {
 public:
  // The text of the sections, in the order they ran.
  std::ostringstream& text() { return text_; }
  void goal(std::string text, bool met) { goals_.emplace_back(std::move(text), met); }
  // A row of the CPU table, each with the goal of under 1 % of wall time;
  // `first` puts it at the top.
  void cpuRow(std::string label, const CpuWindow& cpu, bool first = false);
  // The CPU table, the load average and the goals after the sections.
  std::string finish();

 private:
  std::ostringstream text_;
  std::vector<std::pair<std::string, bool>> goals_;
  std::vector<std::pair<std::string, CpuWindow>> cpuRows_;
};

// The machine's load, so that figures from a busy machine can be told apart.
std::string loadAverage();

std::string ms(Micros us);
std::string seconds(Micros us);
std::string percent(double fraction);

}  // namespace hc11::bench
