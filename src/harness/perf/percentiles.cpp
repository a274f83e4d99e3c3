/*
 * Reduces a list of samples to its count, mean, maximum and nearest-rank percentiles. The samples
 * are copied and sorted once, and each figure is then taken from that sorted copy.
 */
#include "harness/perf/perf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace harness::perf {
namespace {

// The IEEE total order as a signed integer order: negative values have their magnitude bits flipped, so
// that -NaN < -inf < … < -0 < +0 < … < +inf < +NaN.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  // The arithmetic shift gives all ones for a negative value, and the unsigned shift then clears
  // the top bit, so the sign survives: -0 becomes -1, just below +0 at 0.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

double nearest_rank(const std::vector<double>& sorted, double q) {
  const double rank = std::ceil(q * static_cast<double>(sorted.size()));
  const auto r = static_cast<std::uint64_t>(rank);
  // Ranks count from 1: 0.95 of 100 samples is rank 95, index 94. The list must not be empty,
  // which percentiles() ensures.
  const std::size_t index = r == 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(r, sorted.size()) - 1);
  return sorted[index];
}

}  // namespace

std::optional<Percentiles> percentiles(std::span<const double> samples) {
  if (samples.empty()) return std::nullopt;
  std::vector<double> sorted(samples.begin(), samples.end());
  // A plain < on doubles is no valid sort order once a NaN is present.
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return total_order_key(a) < total_order_key(b); });
  // Negative zero is the start that changes no sum, so samples that are all -0 keep a mean of -0.
  double sum = -0.0;
  for (const double value : sorted) sum += value;
  const auto n = static_cast<double>(sorted.size());
  return Percentiles{.n = sorted.size(),
                     .mean = sum / n,
                     .p50 = nearest_rank(sorted, 0.5),
                     .p95 = nearest_rank(sorted, 0.95),
                     .p99 = nearest_rank(sorted, 0.99),
                     .max = sorted.back()};
}

std::optional<std::pair<std::string, Percentiles>> series_entry(std::string_view name, std::span<const double> samples) {
  auto summary = percentiles(samples);
  if (!summary) return std::nullopt;
  return std::pair<std::string, Percentiles>(std::string(name), *summary);
}

}  // namespace harness::perf
