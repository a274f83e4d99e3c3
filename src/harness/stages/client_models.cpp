#include "harness/stages/client_models.h"

#include <png.h>

#include <limits>

#include <fmt/format.h>

#include "platform/whole_file.h"
#include "util/check.h"

namespace harness::client_models {
namespace {

// Far above any screen a client renders; a file larger than this is not its screenshot.
constexpr std::size_t kMaxScreenshotBytes = std::size_t{512} << 20;

}  // namespace

util::Result<Screenshot> read_screenshot(const std::filesystem::path& file) {
  auto bytes = platform::read_whole_file(file, kMaxScreenshotBytes);
  if (!bytes) return util::fail(fmt::format("{}: {}", file.string(), bytes.error().message()));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()) == 0) {
    const std::string why = image.message;
    png_image_free(&image);
    return util::fail(why);
  }
  if ((image.format & PNG_FORMAT_FLAG_COLOR) == 0 || (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0) {
    png_image_free(&image);
    return util::fail("screenshot is not colour");
  }
  // Read with its alpha and drop it here: without an alpha channel in the output the reader would blend the
  // picture onto black.
  const std::uint64_t row_bytes = std::uint64_t{image.width} * 4;
  if (image.height != 0 && row_bytes > std::numeric_limits<std::size_t>::max() / image.height) {
    png_image_free(&image);
    return util::fail("png too large");
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(row_bytes) * image.height);
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    const std::string why = image.message;
    png_image_free(&image);
    return util::fail(why);
  }
  Screenshot shot;
  shot.width = image.width;
  shot.height = image.height;
  shot.pixels.reserve(rgba.size() / 4 * 3);
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) shot.pixels.insert(shot.pixels.end(), {rgba[at], rgba[at + 1], rgba[at + 2]});
  return shot;
}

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
