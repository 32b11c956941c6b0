// Nearest-rank percentiles of a set of measurements.
#pragma once

#include <cstddef>
#include <vector>

namespace hc11::bench {

struct Percentiles {
  std::size_t count = 0;
  long long p50 = 0;
  long long p99 = 0;
  long long max = 0;
};

// p is the smallest value that at least p % of the values do not exceed.
Percentiles percentiles(std::vector<long long> values);

}  // namespace hc11::bench
