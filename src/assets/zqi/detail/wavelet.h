// The lossless wavelet code of zqi formats 6 to 10. The smallest levels are stored plain; every larger level
// is rebuilt from the next smaller one, 2 x 2 pixels at a time, from a parity bit and three detail values per
// channel read from one bit stream with three fixed prefix codes. Levels that are dropped are never read.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "assets/zqi/zqi.h"

namespace assets::zqi::wavelet {

struct Shape {
  std::uint32_t width = 0;   // of level 0
  std::uint32_t height = 0;
  std::uint32_t levels = 1;
  std::uint32_t dropped = 0;
  std::uint32_t faces = 1;
  std::uint32_t channels = 1;  // 1 to 4
};

// `data` is everything after the zqi header. The surfaces come back largest level first, each level's faces
// in order, with the channels of the matching plain format in each pixel: 4 bytes for 3 and 4 channels
// (the fourth byte 255 for 3), else one byte per channel. Each surface's buffer has room for 4 bytes per
// pixel, so turning it into RGBA needs no new allocation.
std::expected<std::vector<ZqiSurface>, ZqiError> decode(std::span<const std::uint8_t> data, const Shape& shape);

}  // namespace assets::zqi::wavelet
