#include "harness/control/screenshot.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "harness/control/png_frame.h"
#include "platform/whole_file.h"

namespace harness::client_models {
namespace {

// A screenshot of 16384 x 16384 RGBA pixels is far beyond any window the client opens.
constexpr std::size_t kMaxScreenshotBytes = std::size_t{1} << 30;

}  // namespace

util::Result<Screenshot> read_screenshot(const std::filesystem::path& file) {
  const auto bytes = platform::read_whole_file(file, kMaxScreenshotBytes);
  if (!bytes) return util::fail(fmt::format("{}: {}", file.string(), bytes.error().message()));
  return decode_screenshot(*bytes);
}

util::Result<Screenshot> decode_screenshot(std::span<const std::uint8_t> bytes) {
  // A header may claim any size; the frame is refused before it is allocated when it could not be a
  // screenshot's (the same bound as the file it came from).
  const auto check = [](const control::PngHeader& header) -> std::optional<std::string> {
    if (header.height != 0 && header.row_bytes > kMaxScreenshotBytes / header.height) return "png too large";
    return std::nullopt;
  };
  // An 8-bit RGBA file loses its alpha as its rows are decoded, so the frame is the pixel array itself: one
  // allocation of width x height x 3 bytes, filled in the decoder's one pass.
  auto frame = control::read_png_frame(bytes, control::PngRows::Rgb8, check);
  if (!frame) return std::unexpected(std::move(frame.error()));
  const control::PngColourType colour = frame->header.colour_type;
  if (colour != control::PngColourType::Rgb && colour != control::PngColourType::Rgba) {
    return util::fail("screenshot is not colour");
  }
  // The client writes 8 bits a channel; wider samples would need a conversion no check asks for.
  if (frame->header.bit_depth != 8) return util::fail("screenshot is not 8 bits a channel");
  return Screenshot{.width = frame->header.width, .height = frame->header.height, .pixels = std::move(frame->rows)};
}

}  // namespace harness::client_models
