// Helpers of the client model stages that other stages share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::client_models {

// "s{i}" for every i from `first` to `last` inclusive, ascending; empty when first > last.
std::vector<std::string> series_labels(std::int64_t first, std::int64_t last);

// For each pixel index first <= i < end in turn, `judge` of the absolute difference of byte 3i + channel
// of the two RGB pictures; both must hold that byte.
std::vector<double> channel_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t channel,
                                 std::size_t first, std::size_t end, const std::function<double(std::uint8_t)>& judge);

inline constexpr std::string_view kNoScreenshot = "client wrote no screenshot";
std::string no_screenshot_text();

}  // namespace harness::client_models
