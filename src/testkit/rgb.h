// RGB pictures for tests and benchmarks of image writers: three bytes per pixel (red, green, blue), rows
// top to bottom. The gradient changes slowly enough that a lossy coder keeps it close, and no two
// neighbouring pixels are equal, so a swapped channel or a flipped row shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

// Red grows along x, green along y, blue along both (without wrapping while x + y stays below 128).
inline std::vector<std::uint8_t> rgb_gradient(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      pixels.push_back(static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 0));
      pixels.push_back(static_cast<std::uint8_t>(height > 1 ? y * 255 / (height - 1) : 0));
      pixels.push_back(static_cast<std::uint8_t>((x + y) * 2 % 256));
    }
  }
  return pixels;
}

}  // namespace testkit
