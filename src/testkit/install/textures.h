// The synthetic install's images: a dozen patterns drawn by our own code (stone, plaster, metal, wood,
// cloth, skin, leaves and a fence with cut-outs, ...) and the two of its lights, each square, at most 256
// pixels a side, kept as
// "images/<name>.zqi" in main/zq_00.zqd with every level of its mip chain, in the plain, block-compressed
// (BC1, BC3) and wavelet-coded formats between them. World materials (world_material) sample them as their
// colour map, chosen by the words of the material's name:
//
//   testkit::add_texture_images(install);                         // main_job_install() does it
//   std::string_view image = testkit::world_colour_map("mp_tiny_floor");   // "concrete_slabs"
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "testkit/install/synthetic_install.h"

namespace testkit {

enum class TexturePattern : std::uint8_t {
  Stone,
  Plaster,
  Metal,
  Wood,
  Cloth,
  Skin,
  Leaves,
  Concrete,
  Brick,
  Dirt,
  Rust,
  Fence,
  Falloff,  // a light's: bright at the middle, dark at the rim
  Cookie,   // a spot light's: a soft disc crossed by the shadows of bars
};

struct TextureImage {
  std::string_view name;
  TexturePattern pattern;
  std::uint8_t format;  // the zqi format it is stored in
  std::uint16_t side;
  bool card = false;   // its alpha cuts shapes out: drawn alpha-tested
  bool light = false;  // a light's image, never a surface's
};

inline constexpr std::array<TextureImage, 14> kTextureImages = {{
    {"stone_blocks", TexturePattern::Stone, 11, 256},
    {"plaster_wall", TexturePattern::Plaster, 7, 256},
    {"metal_plate", TexturePattern::Metal, 2, 128},
    {"wood_planks", TexturePattern::Wood, 11, 256},
    {"cloth_weave", TexturePattern::Cloth, 6, 128},
    {"skin_tone", TexturePattern::Skin, 1, 64},
    {"foliage_leaves", TexturePattern::Leaves, 13, 256, true},
    {"concrete_slabs", TexturePattern::Concrete, 9, 256},
    {"brick_courses", TexturePattern::Brick, 11, 256},
    {"dirt_ground", TexturePattern::Dirt, 1, 128},
    {"rust_metal", TexturePattern::Rust, 13, 128},
    {"fence_mesh", TexturePattern::Fence, 8, 128, true},
    // The images of the install's light definitions.
    {"light_dynamic_falloff", TexturePattern::Falloff, 4, 64, false, true},
    {"mp_tiny_spot_cookie", TexturePattern::Cookie, 3, 64, false, true},
}};

// The image's largest level: side × side RGBA pixels, rows top to bottom, repeating seamlessly.
std::vector<std::uint8_t> texture_pixels(const TextureImage& image);
// The image as its zqi file: header, then every level down to 1 × 1, smallest first.
std::vector<std::uint8_t> texture_file(const TextureImage& image);
// Every image's file, in kTextureImages' order; made once a process.
std::span<const std::vector<std::uint8_t>> texture_files();
void add_texture_images(SyntheticInstall& install);

// The image a world material of this name samples: the first pattern a word of its name calls for, else
// one of the opaque ones picked by the name, so that every name draws with some texture.
std::string_view world_colour_map(std::string_view material_name);
// The image of that name, or none.
const TextureImage* find_texture_image(std::string_view name);

// BC1 and BC3 blocks of an RGBA level (w × h), ceil(w / 4) × ceil(h / 4) of them in rows; edge blocks
// repeat the level's last row and column.
std::vector<std::uint8_t> bc1_blocks(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> bc3_blocks(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace testkit
