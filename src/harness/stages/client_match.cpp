#include "harness/stages/client_match.h"

#include "util/check.h"

namespace harness::client_match {

std::vector<std::size_t> indices_above(std::span<const double> series, double limit, std::size_t start, std::size_t end) {
  ORVIK_CHECK(start <= end && end <= series.size(), "indices_above: start <= end <= the series' length");
  std::vector<std::size_t> found;
  for (std::size_t i = start; i < end; ++i) {
    if (series[i] > limit) found.push_back(i);
  }
  return found;
}

}  // namespace harness::client_match
