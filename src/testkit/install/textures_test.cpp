#include "testkit/install/textures.h"

#include <bit>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "assets/vfs/search_path.h"
#include "assets/zone/material.h"
#include "assets/zqi/bc.h"
#include "assets/zqi/load.h"
#include "assets/zqi/zqi.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace testkit {
namespace {

// The mean absolute difference of two RGBA buffers over the channels named.
double mean_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, bool with_alpha) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 3 && !with_alpha) continue;
    sum += std::abs(int{a[i]} - int{b[i]});
    ++count;
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

double luma_spread(std::span<const std::uint8_t> rgba) {
  double sum = 0, squares = 0;
  const std::size_t pixels = rgba.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    const double l = 0.299 * rgba[4 * i] + 0.587 * rgba[4 * i + 1] + 0.114 * rgba[4 * i + 2];
    sum += l;
    squares += l * l;
  }
  const double mean = sum / static_cast<double>(pixels);
  return std::sqrt(squares / static_cast<double>(pixels) - mean * mean);
}

// Every image decodes with its whole chain, each level half the one before; its largest level is the pattern
// (exactly where the format keeps it, near it where blocks approximate it); every kind of format occurs.
TEST(TextureImages, DecodeWithTheirWholeMipChains) {
  bool plain = false, bc1 = false, bc3 = false, wavelet = false;
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kTextureImages.size(); ++i) {
    const TextureImage& image = kTextureImages[i];
    SCOPED_TRACE(std::string(image.name));
    EXPECT_TRUE(names.insert(image.name).second) << "named twice";
    EXPECT_LE(image.side, 256);
    const auto decoded = assets::zqi::decode(texture_files()[i], 0);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(decoded->format, image.format);
    ASSERT_EQ(decoded->surfaces.size(), static_cast<std::size_t>(std::countr_zero(unsigned{image.side}) + 1));
    for (std::size_t level = 0; level < decoded->surfaces.size(); ++level) {
      EXPECT_EQ(decoded->surfaces[level].width, std::max(1u, unsigned{image.side} >> level));
      EXPECT_EQ(decoded->surfaces[level].height, std::max(1u, unsigned{image.side} >> level));
    }
    const auto top = assets::zqi::expand_blocks(decoded->surfaces[0], decoded->layout);
    const auto pixels = texture_pixels(image);
    ASSERT_EQ(top.bytes().size(), pixels.size());
    const bool blocks = image.format >= 11;
    if (image.format == 1 || image.format == 6) {
      EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), top.bytes().begin()));
    } else if (!blocks) {
      // Formats without some channels: compare what they keep.
      const bool keeps_colour = image.format == 2 || image.format == 7;
      const bool keeps_alpha = image.format == 3 || image.format == 8;
      for (std::size_t p = 0; p < pixels.size(); p += 4) {
        ASSERT_EQ(top.bytes()[p], pixels[p]) << "pixel " << p / 4;
        if (keeps_colour) ASSERT_EQ(top.bytes()[p + 2], pixels[p + 2]) << "pixel " << p / 4;
        if (keeps_alpha) ASSERT_EQ(top.bytes()[p + 3], pixels[p + 3]) << "pixel " << p / 4;
      }
    } else {
      EXPECT_LT(mean_difference(pixels, top.bytes(), image.format == 13), 8.0);
    }
    if (image.card) EXPECT_TRUE(image.format == 13 || image.format == 8 || image.format == 6 || image.format == 1);
    plain = plain || image.format <= 5;
    bc1 = bc1 || image.format == 11;
    bc3 = bc3 || image.format == 13;
    wavelet = wavelet || (image.format >= 6 && image.format <= 10);
  }
  EXPECT_TRUE(plain && bc1 && bc3 && wavelet);
}

// A level of one colour stays that colour; a block holding two colours keeps both; BC3 keeps a cut-out's
// alpha exactly where it is all or nothing.
TEST(TextureImages, BlockEncodingRoundTrips) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    std::vector<std::uint8_t> rgba;
  };
  std::vector<std::uint8_t> halves(8 * 4 * 4);
  for (std::size_t p = 0; p < 32; ++p) {
    const bool left = p % 8 < 4;
    halves[4 * p] = left ? 248 : 8, halves[4 * p + 1] = left ? 252 : 4, halves[4 * p + 2] = left ? 0 : 248;
    halves[4 * p + 3] = p % 2 == 0 ? 255 : 0;
  }
  std::vector<std::uint8_t> solid(3 * 3 * 4);
  for (std::size_t p = 0; p < 9; ++p) solid[4 * p] = 132, solid[4 * p + 1] = 132, solid[4 * p + 2] = 132, solid[4 * p + 3] = 255;
  const Case cases[] = {{"two colours", 8, 4, halves}, {"one colour, a partial block", 3, 3, solid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto one = assets::zqi::bc::decode(assets::zqi::PixelLayout::Bc1, c.width, c.height, bc1_blocks(c.rgba, c.width, c.height));
    const auto three = assets::zqi::bc::decode(assets::zqi::PixelLayout::Bc3, c.width, c.height, bc3_blocks(c.rgba, c.width, c.height));
    EXPECT_LE(mean_difference(c.rgba, one, false), 4.0);
    EXPECT_LE(mean_difference(c.rgba, three, false), 4.0);
    for (std::size_t p = 3; p < c.rgba.size(); p += 4) ASSERT_EQ(three[p], c.rgba[p]) << "alpha of pixel " << p / 4;
  }
}

// The names of the maps' materials call for their patterns; a floor seen across the room has grain to see.
TEST(TextureImages, MaterialNamesPickTheirPatterns) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mp_tiny_floor", "concrete_slabs"}, {"mp_tiny_crate", "wood_planks"},     {"mp_ruins_stone", "stone_blocks"},
      {"mp_freighter_hull", "rust_metal"}, {"mp_tiny_wall", "plaster_wall"},     {"viewhands_box", "skin_tone"},
      {"bush_leaves", "foliage_leaves"},   {"mp_tiny_metal", "metal_plate"},
  };
  for (const auto& [material, image] : cases) EXPECT_EQ(world_colour_map(material), image) << material;
  // Any other name draws with an opaque pattern, the same each time.
  const TextureImage* other = find_texture_image(world_colour_map("zz_unnamed"));
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->card);
  EXPECT_EQ(world_colour_map("zz_unnamed"), world_colour_map("zz_unnamed"));
  // The floor's pattern spreads its luma well beyond the flat colour of an untextured draw.
  EXPECT_GE(luma_spread(texture_pixels(*find_texture_image("concrete_slabs"))), 16.0);
}

// A world material samples its colour map under the hash its lit techniques name; a card's own draw is
// alpha-tested while its depth draws keep every pixel.
TEST(TextureImages, WorldMaterialsSampleTheirColourMaps) {
  for (const auto& [name, card] : {std::pair{"mp_tiny_floor", false}, std::pair{"mp_test_leaves", true}}) {
    SCOPED_TRACE(name);
    const auto material = read_material(world_material(name));
    ASSERT_EQ(material->textures->size(), 1u);
    const assets::zone::TextureDef& slot = material->textures->front();
    EXPECT_EQ(slot.name_hash, kColourMapHash);
    ASSERT_NE(slot.image(), nullptr);
    EXPECT_EQ(*slot.image()->name, world_colour_map(name));
    EXPECT_EQ(slot.image()->load_def, nullptr);
    const auto word = [&](std::size_t technique) {
      return (*material->state_bits)[material->state_bits_entry[technique]].words[0];
    };
    constexpr std::uint32_t kAlphaTestOff = 0x800, kAlphaTestBits = 0x3000;
    EXPECT_EQ((word(4) & kAlphaTestOff) == 0, card);
    EXPECT_EQ((word(4) & kAlphaTestBits) == kAlphaTestBits, card);
    EXPECT_NE(word(1) & kAlphaTestOff, 0u);
  }
}

// Every image a material of the main install names is there to load: in its zone or as a zqi file of the
// install that decodes.
TEST(TextureImages, EveryMaterialOfTheInstallResolvesItsImages) {
  const SyntheticInstall install = main_job_install();
  TempDir dir;
  install.write(dir.path());
  auto vfs = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", "");
  ASSERT_TRUE(vfs.has_value());
  std::size_t from_files = 0;
  for (const auto& material : install_materials(install)) {
    for (const assets::zone::TextureDef& slot : *material->textures) {
      const auto image = slot.image();
      if (slot.is_water()) continue;
      ASSERT_NE(image, nullptr) << *material->name;
      if (image->load_def && !image->load_def->data.empty()) continue;
      const auto loaded = assets::zqi::load_image(*vfs, *image->name, 0);
      EXPECT_TRUE(loaded.has_value()) << *material->name << ": " << *image->name << ": " << loaded.error().text();
      ++from_files;
    }
  }
  EXPECT_GT(from_files, 0u);
}

}  // namespace
}  // namespace testkit
