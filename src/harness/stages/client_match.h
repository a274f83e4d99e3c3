// Helpers of the client match stages that other stages share.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::client_match {

// The indices i with start <= i < end whose value is greater than `limit` (not equal), ascending: the
// frame-time spikes of a series. Needs start <= end <= the series' length.
std::vector<std::size_t> indices_above(std::span<const double> series, double limit, std::size_t start, std::size_t end);

// The client's per-frame phase statistics as the match stages read them: milliseconds per frame in named
// columns (a column shorter than the frames has no value for the rest), and each frame's total time.
struct PhaseTable {
  std::map<std::string, std::vector<double>, std::less<>> columns;
  std::vector<double> total_ms;
};

// The frame's value in the column, 0 where there is none; for "other", the frame's total less its fifteen
// named phases, never below 0.
double phase_value(const PhaseTable& table, std::size_t frame, std::string_view column);
// Per column, the upper median (index count/2 of the sorted values) of phase_value over the frames
// start <= i < end; the range is not empty.
std::vector<double> phase_median(const PhaseTable& table, std::size_t start, std::size_t end,
                                 std::span<const std::string_view> columns);

}  // namespace harness::client_match
