#include "percentiles.h"

#include <algorithm>

namespace hc11::bench {

Percentiles percentiles(std::vector<long long> values) {
  Percentiles p;
  p.count = values.size();
  if (values.empty()) return p;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  auto rank = [&](std::size_t percent) { return values[(n * percent + 99) / 100 - 1]; };
  p.p50 = rank(50);
  p.p99 = rank(99);
  p.max = values.back();
  return p;
}

}  // namespace hc11::bench
