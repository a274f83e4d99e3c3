// Helpers of the client match stages that other stages share.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace harness::client_match {

// The indices i with start <= i < end whose value is greater than `limit` (not equal), ascending: the
// frame-time spikes of a series. Needs start <= end <= the series' length.
std::vector<std::size_t> indices_above(std::span<const double> series, double limit, std::size_t start, std::size_t end);

}  // namespace harness::client_match
