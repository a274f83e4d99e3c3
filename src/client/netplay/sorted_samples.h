// A sample list kept in ascending order as each sample arrives, so the statistics report reads its
// percentiles straight from a const netplay: a driver `wait` builds that report every frame, and sorting
// there would need either a copy of thousands of samples or a write through the read.
//
//   play.command_stats.lead_samples.add(lead);
//   const auto sorted = play.command_stats.lead_samples.values();   // ascending
//
// A sample arrives once a frame or less; moving the larger tail up one slot costs less than any sort.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace netplay {

template <class T>
class SortedSamples {
 public:
  // A NaN has no place in an order; every summary drops it anyway (it passes no threshold).
  void add(T value) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value)) return;
    }
    values_.insert(std::upper_bound(values_.begin(), values_.end(), value), value);
  }
  std::span<const T> values() const { return values_; }
  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  void reserve(std::size_t n) { values_.reserve(n); }

 private:
  std::vector<T> values_;
};

}  // namespace netplay
