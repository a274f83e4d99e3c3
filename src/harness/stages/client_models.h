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

// A screenshot as the picture checks index it: R, G, B bytes of each pixel, rows from the top, pixels left
// to right; the pixel of column x and row y starts at byte (y * width + x) * 3.
struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// A PNG screenshot the client wrote, its alpha dropped: "{path}: {system error}" when the file cannot be
// read, the decoder's own text for a damaged file, "screenshot is not colour" for a grey or palette one.
// A picture with 16 bits a channel is read at 8.
util::Result<Screenshot> read_screenshot(const std::filesystem::path& file);

inline constexpr std::string_view kNoScreenshot = "client wrote no screenshot";
std::string no_screenshot_text();

}  // namespace harness::client_models
