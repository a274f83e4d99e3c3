// The screenshot reader every picture check of the driver uses: a PNG file the client wrote, turned into
// plain 8-bit red, green and blue values that the checks index directly. It belongs to the client-models
// stage by name and sits here, with the control client, because the HUD checks read their captured frames
// through it as the stages do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "util/error.h"

namespace harness::client_models {

// A decoded screenshot: 8-bit R, G, B a pixel, rows from the top; pixel (x, y) starts at (y * width + x) * 3.
struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The PNG file as RGB: "{path}: {system error}" when it cannot be read, "png too large", "screenshot is not
// colour" for a greyscale or palette picture, else the PNG decoder's own text of its first fault. The file
// is decoded as stored (8-bit RGB or RGBA; alpha dropped).
util::Result<Screenshot> read_screenshot(const std::filesystem::path& file);
// The same for the file's bytes.
util::Result<Screenshot> decode_screenshot(std::span<const std::uint8_t> bytes);

}  // namespace harness::client_models
