// BC1, BC2 and BC3 (DXT1, DXT3, DXT5) block decoding to RGBA, with the standard's integer rounding. Levels
// whose sides are not multiples of four keep only the part of each edge block inside the level; missing
// blocks leave their pixels transparent black, so decoding never fails.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "assets/zqi/zqi.h"

namespace assets::zqi::bc {

// One level of one face: ceil(w / 4) x ceil(h / 4) blocks in rows. Returns w x h x 4 bytes of RGBA.
std::vector<std::uint8_t> decode(PixelLayout layout, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> blocks);

// The 16 RGBA pixels of one 8-byte BC1 colour block, row after row. BC2 and BC3 force four-colour mode.
std::array<std::uint8_t, 64> decode_block(std::span<const std::uint8_t, 8> block, bool force_four_colours);

}  // namespace assets::zqi::bc
