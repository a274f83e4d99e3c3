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
  auto frame = control::read_png_frame(bytes, control::PngRows::AsStored, check);
  if (!frame) return std::unexpected(std::move(frame.error()));
  std::size_t step = 0;
  if (frame->header.colour_type == control::PngColourType::Rgb) step = 3;
  else if (frame->header.colour_type == control::PngColourType::Rgba) step = 4;
  else return util::fail("screenshot is not colour");
  // The client writes 8 bits a channel; wider samples would need a conversion no check asks for.
  if (frame->header.bit_depth != 8) return util::fail("screenshot is not 8 bits a channel");
  Screenshot shot{.width = frame->header.width, .height = frame->header.height, .pixels = std::move(frame->rows)};
  std::vector<std::uint8_t>& pixels = shot.pixels;
  // Alpha is dropped in place: each pixel's three bytes move down to where the previous ones end.
  std::size_t kept = 0;
  for (std::size_t at = 0; at + 3 <= pixels.size(); at += step, kept += 3) {
    pixels[kept] = pixels[at];
    pixels[kept + 1] = pixels[at + 1];
    pixels[kept + 2] = pixels[at + 2];
  }
  pixels.resize(kept);
  return shot;
}

}  // namespace harness::client_models
