// Helpers of the client model stages that other stages share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace harness::client_models {

// "s{i}" for every i from `first` to `last` inclusive, ascending; empty when first > last.
std::vector<std::string> series_labels(std::int64_t first, std::int64_t last);

// For each pixel index first <= i < end in turn, `judge` of the absolute difference of byte 3i + channel
// of the two RGB pictures; both must hold that byte.
std::vector<double> channel_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t channel,
                                 std::size_t first, std::size_t end, const std::function<double(std::uint8_t)>& judge);

// A screenshot as 8-bit red, green, blue, three bytes a pixel, rows top to bottom (an alpha channel dropped).
struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};
// The decoded file, or the reader's text; "screenshot is not colour" for a grey-scale picture.
util::Result<Screenshot> read_screenshot(const std::filesystem::path& path);

inline constexpr std::string_view kNoScreenshot = "client wrote no screenshot";
std::string no_screenshot_text();

}  // namespace harness::client_models
