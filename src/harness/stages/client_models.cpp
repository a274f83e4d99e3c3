#include "harness/stages/client_models.h"

#include <limits>

#include <fmt/format.h>
#include <png.h>

#include "platform/whole_file.h"
#include "util/check.h"

namespace harness::client_models {
namespace {

// Far above any screenshot the client writes (a 4K RGBA picture stored raw is 33 MB).
constexpr std::size_t kMaxScreenshotBytes = std::size_t{512} << 20;

// Frees the decoder's state on every way out.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

util::Result<Screenshot> read_screenshot(const std::filesystem::path& file) {
  const auto bytes = platform::read_whole_file(file, kMaxScreenshotBytes);
  if (!bytes) return util::fail(fmt::format("{}: {}", file.string(), bytes.error().message()));
  PngImage png;
  if (png_image_begin_read_from_memory(&png.image, bytes->data(), bytes->size()) == 0) {
    return util::fail(png.image.message);
  }
  if ((png.image.format & PNG_FORMAT_FLAG_COLOR) == 0 || (png.image.format & PNG_FORMAT_FLAG_COLORMAP) != 0) {
    return util::fail("screenshot is not colour");
  }
  // Decoded as RGBA whatever the file stores, so that dropping the fourth byte drops only alpha (an RGB
  // file gains an opaque one; nothing is composited).
  const std::uint64_t width = png.image.width;
  const std::uint64_t height = png.image.height;
  if (width != 0 && height > std::numeric_limits<std::size_t>::max() / 4 / width) return util::fail("png too large");
  png.image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
  if (png_image_finish_read(&png.image, nullptr, rgba.data(), 0, nullptr) == 0) return util::fail(png.image.message);
  Screenshot shot{.width = png.image.width, .height = png.image.height, .pixels = {}};
  shot.pixels.reserve(static_cast<std::size_t>(width * height * 3));
  for (std::size_t at = 0; at + 4 <= rgba.size(); at += 4) {
    shot.pixels.insert(shot.pixels.end(), rgba.begin() + static_cast<std::ptrdiff_t>(at),
                       rgba.begin() + static_cast<std::ptrdiff_t>(at + 3));
  }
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
