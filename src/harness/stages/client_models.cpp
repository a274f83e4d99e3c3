#include "harness/stages/client_models.h"

#include <fmt/format.h>

#include "harness/control/hud_checks.h"
#include "util/check.h"

namespace harness::client_models {

std::vector<std::string> series_labels(std::int64_t first, std::int64_t last) {
  std::vector<std::string> labels;
  // Counted up to `last` itself without stepping past it, so that the largest value ends the range too.
  for (std::int64_t i = first; i <= last; ++i) {
    labels.push_back(fmt::format("s{}", i));
    if (i == last) break;
  }
  return labels;
}

std::vector<double> channel_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t channel,
                                 std::size_t first, std::size_t end, const std::function<double(std::uint8_t)>& judge) {
  ORVIK_CHECK(channel < 3 && first <= end, "channel_diff: a channel of R, G, B and a pixel range");
  ORVIK_CHECK(end == first || (3 * (end - 1) + channel < a.size() && 3 * (end - 1) + channel < b.size()),
              "channel_diff: both pictures hold every pixel of the range");
  std::vector<double> results;
  results.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t at = 3 * i + channel;
    const int difference = a[at] > b[at] ? a[at] - b[at] : b[at] - a[at];
    results.push_back(judge(static_cast<std::uint8_t>(difference)));
  }
  return results;
}

util::Result<Screenshot> read_screenshot(const std::filesystem::path& path) {
  auto image = client_hud::read_png(path);
  if (!image) return std::unexpected(std::move(image.error()));
  if (!image->colour) return util::fail("screenshot is not colour");
  Screenshot shot{image->width, image->height, {}};
  const std::size_t pixels = std::size_t{image->width} * image->height;
  shot.rgb.resize(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::size_t c = 0; c < 3; ++c) shot.rgb[3 * i + c] = image->pixels[4 * i + c];
  }
  return shot;
}

std::string no_screenshot_text() { return std::string(kNoScreenshot); }

}  // namespace harness::client_models
