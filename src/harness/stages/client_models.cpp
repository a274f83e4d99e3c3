#include "harness/stages/client_models.h"

#include <fmt/format.h>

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

std::string no_screenshot_text() { return std::string(kNoScreenshot); }

}  // namespace harness::client_models
