/*
 * Checks the texture cache against a real GPU device, with images built in memory or written as
 * zqi files into a temporary install. The helpers make inputs whose sizes and bytes are easy to
 * predict; the tests then load them through the public functions and compare texels, level counts,
 * byte counts and log events. Most tests build a fresh cache, because an entry left by an earlier
 * load would answer in place of the code under test. Texels are read back by drawing, so the
 * fixture's GPU context is needed even for tests about plain pixel conversion.
 */
#include "render/texture/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/zqi/bc.h"
#include "assets/zqi/zqi.h"
#include "logging/capture.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install_tree.h"
#include "testkit/zqi_writer.h"

namespace render::texture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using assets::zone::GfxImage;
using assets::zone::ImageLoadDef;

// Format numbers written into the zqi files made here; they differ from the fastfile pixel formats
// such as 21 and 50.
constexpr std::uint8_t kZqiBgra = 1;
constexpr std::uint8_t kZqiBc1 = 11;
constexpr std::uint8_t kZqiBc3 = 13;

// An image with its pixels in the zone.
GfxImage inline_image(std::string name, std::uint16_t width, std::uint16_t height, std::uint32_t format, Bytes data,
                      std::uint8_t levels = 1, std::uint32_t map_type = 3) {
  // The default map type 3 is neither the volume's 4 nor the cube's 5, so the image loads as 2D.
  // The data is taken as given, even if too short for the size, which the failure cases rely on.
  GfxImage image;
  image.name = std::make_shared<const std::string>(std::move(name));
  image.width = width;
  image.height = height;
  image.map_type = map_type;
  auto def = std::make_shared<ImageLoadDef>();
  def->level_count = levels;
  def->format = format;
  def->data.assign(data.begin(), data.end());
  image.load_def = std::move(def);
  return image;
}

// An image whose pixels are the zqi file of its name.
GfxImage file_image(std::string name, std::uint8_t semantic = 2, bool no_picmip = false) {
  // No load definition is set, which sends load_image down the zqi path. The default semantic 2
  // selects the colour skip.
  GfxImage image;
  image.name = std::make_shared<const std::string>(std::move(name));
  image.semantic = semantic;
  image.no_picmip = no_picmip;
  return image;
}

// Every level of a square block-compressed image, smallest first, as the file stores them.
std::vector<Bytes> block_levels(std::uint32_t side, std::uint32_t block_bytes) {
  std::vector<Bytes> levels;
  for (std::uint32_t s = 1; s <= side; s *= 2) {
    // Sides are rounded up to whole 4 × 4 blocks: sides 1, 2 and 4 take one block, 8 takes four. A
    // side of 64 gives 7 levels in all.
    const std::uint32_t blocks = ((s + 3) / 4) * ((s + 3) / 4);
    Bytes level(std::size_t{blocks} * block_bytes);
    // The bytes vary with position and level. The tests using them check sizes and formats, not
    // colours.
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<std::uint8_t>(i * 7 + s);
    levels.push_back(std::move(level));
  }
  return levels;
}

Bytes block_file(std::uint8_t format, std::uint16_t side) {
  // BC1 has 8 bytes per block; the other format used here, BC3, has 16.
  return testkit::zqi_file({.format = format, .width = side, .height = side}, block_levels(side, format == kZqiBc1 ? 8 : 16));
}

// The install tree takes file contents as strings, so the bytes are copied over unchanged, zeros
// included.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The cache's own events (the search path below it may add debug lines of its own).
std::vector<logging::CapturedEvent> own(std::vector<logging::CapturedEvent> events) {
  std::erase_if(events, [](const logging::CapturedEvent& e) { return e.target != "render::texture"; });
  return events;
}

// Supplies the install tree and the readback used by the tests below; `context` comes from the
// base fixture.
class TextureCacheTest : public testkit::gpu::GpuTest {
 protected:
  // A search path over an install holding these images (name without "images/" and ".zqi").
  std::shared_ptr<const assets::vfs::Vfs> install(const std::vector<std::pair<std::string, Bytes>>& images) {
    std::vector<testkit::ArchiveFile> files;
    for (const auto& [name, bytes] : images) files.emplace_back("images/" + name + ".zqi", text_of(bytes));
    tree.minimal(files);
    auto vfs = assets::vfs::open_base(tree.root(), 0);
    // EXPECT, not ASSERT, since ASSERT returns without a value and this function must return one.
    // A failed open therefore gives null, and the cache then behaves as if it had no search path.
    EXPECT_TRUE(vfs) << vfs.error().text();
    return vfs ? std::make_shared<const assets::vfs::Vfs>(std::move(*vfs)) : nullptr;
  }

  // RGBA texels of a level and layer (the cache's textures are not copy sources: fetched by a draw).
  Bytes texels(const SharedTexture& record, std::uint32_t level = 0, std::uint32_t layer = 0) {
    // The record must not be null, so tests assert that first. The draw reads one level of one
    // layer at a time.
    return testkit::gpu::fetch_texels(context->device, record->texture, level, layer).rgba;
  }

  testkit::InstallTree tree;
};

TEST_F(TextureCacheTest, LeadingCommasShareAnEntry) {
  // A 2 × 2 file with its full chain: 4 bytes for the 1 × 1 level, then 16 for the 2 × 2 level,
  // smallest first.
  auto cache = new_cache(install({{"wall", testkit::zqi_file({.format = kZqiBgra, .width = 2, .height = 2}, std::vector<Bytes>{Bytes(4), Bytes(16)})}}),
                         std::nullopt);
  const auto first = load_image(cache, *context, inline_image(",,pixels", 1, 1, 21, Bytes{1, 2, 3, 4}));
  ASSERT_NE(first, nullptr);
  // The second image has other pixels but the same key, so the first texture comes back and the
  // new bytes are not looked at.
  EXPECT_EQ(load_image(cache, *context, inline_image("pixels", 1, 1, 21, Bytes{9, 9, 9, 9})), first);
  const auto wall = load_file_image(cache, *context, ",wall");
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(load_file_image(cache, *context, "wall"), wall);
  // A name loaded through load_file_image is found by load_image too, as both use one map.
  EXPECT_EQ(load_image(cache, *context, file_image(",,,wall")), wall);
  // One load for "pixels" and one for "wall"; the three repeated lookups are hits and do not
  // count.
  EXPECT_EQ(cache.loads, 2u);
  EXPECT_TRUE(cache.entries.contains("pixels"));
  EXPECT_TRUE(forget(cache, ",pixels"));
  // The entry is already gone, so nothing is removed and `generation` stays at 1.
  EXPECT_FALSE(forget(cache, "pixels"));
  EXPECT_EQ(cache.generation, 1u);
}

TEST_F(TextureCacheTest, ExpandedBlocksStartAtTheLevelTheBudgetAllows) {
  // Turned off by hand, so the blocks are expanded even on a device that could take them; the
  // budget's cap applies only then.
  context->block_compression = false;
  const auto vfs = install({{"big", block_file(kZqiBc1, 2048)}});
  // `bytes_used` is what was spent before the load, `width` the side of the first level kept from
  // a 2048 image.
  struct Case {
    const char* what;
    std::uint64_t bytes_used;
    std::uint32_t width;
  };
  // The default budget divides by 4 exactly, so the pairs of cases lie one byte apart on either
  // side of each threshold.
  const std::uint64_t budget = kTextureBudget;
  const Case cases[] = {
      {"nothing used yet", 0, 1024},
      {"just under three quarters", budget / 4 * 3 - 1, 1024},
      {"three quarters", budget / 4 * 3, 512},
      {"just under the budget", budget - 1, 512},
      {"the budget reached", budget, 256},
      {"past the budget", budget * 2, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cache = new_cache(vfs, std::nullopt);
    // Set directly to stand for earlier uploads, which saves filling hundreds of MiB.
    cache.bytes_used = c.bytes_used;
    const auto record = load_file_image(cache, *context, "big");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, c.width);
    EXPECT_EQ(record->texture.format(), gpuapi::TextureFormat::Rgba8Unorm);
    // The bit width of a power of two is its number of levels: 1024 gives 11, 512 gives 10 and 256
    // gives 9.
    const std::uint32_t levels = std::bit_width(c.width);
    EXPECT_EQ(record->texture.descriptor().mip_level_count, levels);
    // Every uploaded level in RGBA: (4/3 of the top level, less the 1 × 1 level's rounding) is counted.
    std::uint64_t uploaded = 0;
    for (std::uint32_t side = c.width; side >= 1; side /= 2) uploaded += std::uint64_t{side} * side * 4;
    EXPECT_EQ(cache.bytes_used, c.bytes_used + uploaded);
    // The entry holds its own share only, not the bytes that were there before. For a top side of
    // 256 that is 349524 bytes.
    EXPECT_EQ(cache.entries.at("big").counted_bytes, uploaded);
    EXPECT_TRUE(forget(cache, "big"));
    // Forgetting gives back exactly what this load added, so the counter returns to its starting
    // value.
    EXPECT_EQ(cache.bytes_used, c.bytes_used);
  }
}

TEST_F(TextureCacheTest, BlocksStayCompressedWhereTheDeviceTakesThem) {
  // The rest of the test needs a device that takes BC formats; without one the images would be
  // expanded.
  ASSERT_TRUE(context->block_compression) << "lavapipe offers BC textures";
  // The "odd" image has a single 6 × 6 level: 2 × 2 blocks of 8 bytes, hence the 32 bytes.
  auto cache = new_cache(install({{"big", block_file(kZqiBc3, 2048)},
                                  {"odd", testkit::zqi_file({.format = kZqiBc1, .flags = assets::zqi::kFlagSingleLevel, .width = 6, .height = 6},
                                                            std::vector<Bytes>{Bytes(4 * 8, 0x55)})}}),
                         std::nullopt);
  const auto big = load_file_image(cache, *context, "big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->texture.format(), gpuapi::TextureFormat::Bc3RgbaUnorm);
  // The full size is kept: the 1024 cap seen in the previous test does not apply when blocks are
  // uploaded as they are.
  EXPECT_EQ(big->width, 2048u);
  // Sides 2048 down to 1 make 12 levels.
  EXPECT_EQ(big->texture.descriptor().mip_level_count, 12u);
  EXPECT_EQ(cache.bytes_used, 0u) << "block uploads are not counted";

  // 6 × 6 is no multiple of 4: expanded, and counted.
  const auto odd = load_file_image(cache, *context, "odd");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->texture.format(), gpuapi::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(odd->width, 6u);
  // 144 bytes, the size of the expanded pixels and not the 32 bytes of blocks. The big image added
  // nothing before it.
  EXPECT_EQ(cache.bytes_used, 6u * 6u * 4u);
}

TEST_F(TextureCacheTest, ACubeFileIsACubeOfSixLayers) {
  std::vector<Bytes> faces;
  // Each face is 2 × 2 pixels filled with its own number. With all four bytes of a pixel equal,
  // the swap from BGRA cannot hide or cause a mistake in the order of the faces.
  for (std::uint8_t face = 0; face < 6; ++face) faces.push_back(testkit::zqi_plain_pixels(kZqiBgra, Bytes(16, face)));
  auto cache = new_cache(install({{"sky", testkit::zqi_file({.format = kZqiBgra,
                                                             .flags = assets::zqi::kFlagCube | assets::zqi::kFlagSingleLevel,
                                                             .width = 2, .height = 2},
                                                            faces)}}),
                         std::nullopt);
  const auto sky = load_file_image(cache, *context, "sky");
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->kind, TextureKind::Cube);
  EXPECT_EQ(sky->texture.descriptor().size.depth_or_array_layers, 6u);
  // Reading each layer back shows that file face n lands in layer n.
  for (std::uint8_t face = 0; face < 6; ++face) EXPECT_EQ(texels(sky, 0, face), Bytes(16, face)) << int(face);
}

TEST_F(TextureCacheTest, AFailureIsKeptUntilForgotten) {
  auto cache = new_cache(install({}), std::nullopt);
  // The install is empty, so the name cannot be found and the decoder reports the error checked
  // below.
  auto [first, all_first_events] = logging::capture_events([&] { return load_file_image(cache, *context, "gone"); });
  const auto first_events = own(all_first_events);
  EXPECT_EQ(first, nullptr);
  // One warning from load_zqi with the reason, then the debug event from store.
  ASSERT_EQ(first_events.size(), 2u);
  EXPECT_EQ(first_events[0].level, logging::Level::Warn);
  EXPECT_EQ(first_events[0].message, "cannot load image, using a solid colour");
  EXPECT_EQ(first_events[0].field("image"), "gone");
  EXPECT_EQ(first_events[0].field("error"), "image `gone` not found");
  EXPECT_EQ(first_events[1].level, logging::Level::Debug);
  EXPECT_EQ(first_events[1].message, "image unavailable");
  EXPECT_EQ(cache.unavailable, std::vector<std::string>{"gone"});

  // Asked through the other function and with a comma, yet it meets the same stored failure: no
  // event, no second load.
  auto [again, again_events] = logging::capture_events([&] { return load_image(cache, *context, file_image(",gone")); });
  EXPECT_EQ(again, nullptr);
  EXPECT_TRUE(own(again_events).empty());
  EXPECT_EQ(cache.loads, 1u);

  EXPECT_TRUE(forget(cache, "gone"));
  EXPECT_EQ(cache.generation, 1u);
  // The name must leave the failure list along with its entry, or a retry would list it twice.
  EXPECT_TRUE(cache.unavailable.empty());
  auto [retried, retried_events] = logging::capture_events([&] { return load_file_image(cache, *context, "gone"); });
  EXPECT_EQ(retried, nullptr);
  // After forget the load is tried afresh, so both events are logged again and the load count
  // reaches 2.
  EXPECT_EQ(own(retried_events).size(), 2u);
  EXPECT_EQ(cache.loads, 2u);
}

TEST_F(TextureCacheTest, WithoutASearchPathFilesFailQuietly) {
  auto cache = new_cache(nullptr, std::nullopt);
  auto [record, all_events] = logging::capture_events([&] { return load_image(cache, *context, file_image("anything")); });
  const auto events = own(all_events);
  EXPECT_EQ(record, nullptr);
  // load_zqi returns before it can warn, so the debug event from store stands alone.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "image unavailable");
  EXPECT_EQ(events[0].field("image"), "anything");
  EXPECT_EQ(load_image(cache, *context, GfxImage{}), nullptr) << "no name: nothing is stored";
  // The image without a name left no entry; the single one is the failure of "anything".
  EXPECT_EQ(cache.entries.size(), 1u);
}

// The cases share one cache, so each needs a name of its own; a repeated name would return the
// earlier result.
TEST_F(TextureCacheTest, FastfilePixels) {
  struct Case {
    const char* what;
    GfxImage image;
    std::optional<Bytes> level0;  // none: unavailable
  };
  const Case cases[] = {
      {"BGRA is swapped to RGBA", inline_image("bgra", 2, 2, 21, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
       Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
      {"format 22 keeps its fourth byte", inline_image("bgrx", 1, 1, 22, Bytes{10, 20, 30, 0}), Bytes{30, 20, 10, 0}},
      {"luminance becomes grey", inline_image("l8", 2, 1, 50, Bytes{7, 200}), Bytes{7, 7, 7, 255, 200, 200, 200, 255}},
      {"data past what the levels need is left", inline_image("long", 1, 1, 50, Bytes{9, 1, 2, 3}), Bytes{9, 9, 9, 255}},
      {"short data", inline_image("short", 2, 2, 21, Bytes(12, 1)), std::nullopt},
      {"short of the second level", inline_image("levels", 2, 2, 50, Bytes(4, 1), 2), std::nullopt},
      {"a volume", inline_image("volume", 1, 1, 21, Bytes(4, 1), 1, 4), std::nullopt},
      {"another pixel format", inline_image("dxt", 4, 4, 51, Bytes(64, 1)), std::nullopt},
  };
  // No search path is needed: images with data in their load definition do not reach the zqi
  // loader.
  auto cache = new_cache(nullptr, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [record, all_events] = logging::capture_events([&] { return load_image(cache, *context, c.image); });
    const auto events = own(all_events);
    // Refused pixels cause no warning, just the debug event. The short image has 12 of 16 bytes,
    // the two-level one 4 of 5, and the one of format 51 fails on its format before its size is
    // looked at.
    if (!c.level0) {
      EXPECT_EQ(record, nullptr);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].message, "image unavailable");
      EXPECT_EQ(events[0].field("image"), *c.image.name);
      continue;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->texture.format(), gpuapi::TextureFormat::Rgba8Unorm);
    EXPECT_EQ(texels(record), *c.level0);
  }
  EXPECT_EQ(cache.bytes_used, 0u) << "fastfile pixels are not counted";
}

TEST_F(TextureCacheTest, FastfileLevelsAndCubeFaces) {
  auto cache = new_cache(nullptr, std::nullopt);
  // 2 × 2 and 1 × 1, face by face.
  Bytes luminance;
  for (std::uint8_t face = 0; face < 6; ++face) {
    // Five bytes per face, four for 2 × 2 and one for 1 × 1. The value is face × 10 + position, so
    // a misplaced byte shows which face and position it came from.
    for (int i = 0; i < 5; ++i) luminance.push_back(static_cast<std::uint8_t>(face * 10 + i));
  }
  const auto cube = load_image(cache, *context, inline_image("cube", 2, 2, 50, luminance, 2, 5));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->kind, TextureKind::Cube);
  EXPECT_EQ(cube->texture.descriptor().mip_level_count, 2u);
  // Level 1 of face 3 is that face's fifth byte: 3 × 10 + 4 = 34.
  EXPECT_EQ(texels(cube, 1, 3), (Bytes{34, 34, 34, 255}));
  // Level 0 of face 5 is bytes 50 to 53, which shows that the level sizes of the earlier faces
  // were added up correctly.
  EXPECT_EQ(texels(cube, 0, 5), (Bytes{50, 50, 50, 255, 51, 51, 51, 255, 52, 52, 52, 255, 53, 53, 53, 255}));
}

TEST_F(TextureCacheTest, MipSkipByTheImagesRole) {
  // A side of 64 lies under the smallest budget cap of 256, so the width depends on the skip
  // alone, whether or not the device takes blocks.
  const auto vfs = install({{"a", block_file(kZqiBc1, 64)}});
  struct Case {
    const char* what;
    std::uint8_t semantic;
    bool no_picmip;
    std::uint32_t width;
  };
  const Case cases[] = {
      {"colour", 2, false, 32}, {"water's colour", 11, false, 32}, {"normal map", 5, false, 16},
      {"specular map", 8, false, 8}, {"another role", 7, false, 64}, {"no picmip", 2, true, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new cache per case, since the cases share the name "a" and a hit would ignore their
    // semantic.
    auto cache = new_cache(vfs, 1);
    // Three different skips, 1, 2 and 3, tell the roles apart: 64 becomes 32, 16 or 8, and stays
    // 64 where no skip applies.
    cache.mip_skip.normal = 2;
    cache.mip_skip.specular = 3;
    const auto record = load_image(cache, *context, file_image("a", c.semantic, c.no_picmip));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, c.width);
  }
  // Without a value the skip is 0, so no level is dropped.
  EXPECT_EQ(new_cache(vfs, std::nullopt).mip_skip.specular, 0u);
}

TEST_F(TextureCacheTest, ForgettingAMaterialForgetsItsImages) {
  auto cache = new_cache(nullptr, std::nullopt);
  const auto wall = std::make_shared<const GfxImage>(inline_image("wall", 1, 1, 50, Bytes{1}));
  const auto floor = std::make_shared<const GfxImage>(inline_image(",floor", 1, 1, 50, Bytes{2}));
  // Listed in the material but never loaded, so it has no entry to forget.
  const auto unloaded = std::make_shared<const GfxImage>(inline_image("unloaded", 1, 1, 50, Bytes{3}));
  load_image(cache, *context, *wall);
  load_image(cache, *context, *floor);
  assets::zone::Material material;
  auto slots = std::make_shared<std::vector<assets::zone::TextureDef>>();
  slots->push_back({.semantic = 2, .source = wall});
  slots->push_back({.semantic = 5, .source = floor});
  slots->push_back({.semantic = 2, .source = unloaded});
  // A water slot holds no image of its own to forget, and forget_material passes over it by its
  // semantic.
  slots->push_back({.semantic = 11, .source = std::make_shared<const assets::zone::Water>()});
  // A slot with a null image must be passed over as well.
  slots->push_back({.semantic = 2, .source = std::shared_ptr<const GfxImage>()});
  material.textures = slots;
  // "wall" and "floor" count, the second although its name in the material still has the comma;
  // the other three slots add nothing.
  EXPECT_EQ(forget_material(cache, material), 2u);
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_EQ(cache.generation, 2u);
}

TEST_F(TextureCacheTest, SolidsAreMadeOncePerKindAndColour) {
  auto cache = new_cache(nullptr, std::nullopt);
  const std::uint32_t colour = rgba_word({10, 20, 30, 40});
  const auto flat = solid(cache, *context, TextureKind::D2, colour);
  const auto cube = solid(cache, *context, TextureKind::Cube, colour);
  const auto volume = solid(cache, *context, TextureKind::Volume, colour);
  ASSERT_TRUE(flat && cube && volume);
  EXPECT_EQ(solid(cache, *context, TextureKind::D2, colour), flat);
  // One step in alpha is enough to make another key.
  EXPECT_NE(solid(cache, *context, TextureKind::D2, rgba_word({10, 20, 30, 41})), flat);
  // Three kinds of the first colour and one 2D texture of the second; the repeated call added
  // none.
  EXPECT_EQ(cache.solids.size(), 4u);
  EXPECT_EQ(flat->texture.descriptor().label, "solid");
  EXPECT_EQ(cube->texture.descriptor().size.depth_or_array_layers, 6u);
  EXPECT_EQ(volume->texture.descriptor().dimension, gpuapi::TextureDimension::D3);
  EXPECT_EQ(volume->kind, TextureKind::Volume);
  EXPECT_EQ(texels(flat), (Bytes{10, 20, 30, 40}));
  // Layer 4 shows that the colour was copied to the cube's later layers too, not just to the
  // first.
  EXPECT_EQ(texels(cube, 0, 4), (Bytes{10, 20, 30, 40}));
}

TEST_F(TextureCacheTest, ABc1BlockSamplesExactly) {
  ASSERT_TRUE(context->block_compression);
  // Red and blue end points in a checker. (Drivers round the colours between the end points their own
  // way: lavapipe gives 84 where the standard's integer rounding gives 85.)
  const Bytes block{0x00, 0xF8, 0x1F, 0x00, 0x44, 0x11, 0x44, 0x11};
  // A single 4 × 4 level is one block of 8 bytes, and its sides are multiples of 4, so it is
  // uploaded as it is.
  auto cache = new_cache(install({{"block", testkit::zqi_file({.format = kZqiBc1, .flags = assets::zqi::kFlagSingleLevel, .width = 4, .height = 4},
                                                              std::vector<Bytes>{block})}}),
                         std::nullopt);
  const auto record = load_file_image(cache, *context, "block");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->texture.format(), gpuapi::TextureFormat::Bc1RgbaUnorm);
  // Binding 0 is the texture and 1 the sampler; the group below has to match this layout.
  auto layout = context->device.create_bind_group_layout(
      {.label = "texel",
       .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Fragment, .texture = gpuapi::TextureBindingLayout{}},
                   {.binding = 1, .visibility = gpuapi::ShaderStages::Fragment, .sampler = gpuapi::SamplerBindingLayout{}}}});
  ASSERT_TRUE(layout);
  auto sampler = context->device.create_sampler({.label = "point"});
  ASSERT_TRUE(sampler);
  auto group = context->device.create_bind_group(
      {.label = "texel", .layout = *layout, .entries = {{.binding = 0, .texture_view = record->view}, {.binding = 1, .sampler = *sampler}}});
  ASSERT_TRUE(group);
  // Drawn at 4 × 4, the size of the texture, so that each output pixel corresponds to one texel.
  const testkit::Image image = testkit::gpu::draw_quad(context->device, "texel.frag", *layout, *group, 4, 4);
  const Bytes decoded = assets::zqi::bc::decode(assets::zqi::PixelLayout::Bc1, 4, 4, block);
  ASSERT_EQ(image.rgba.size(), decoded.size());
  // The GPU's result must equal the CPU decoder's byte for byte. This works because the block uses
  // only its two end points, which leaves no rounding to differ.
  EXPECT_EQ(Bytes(image.rgba.begin(), image.rgba.end()), decoded);
  // Bytes 4 to 11 are the second and third texels of the top row, blue then red. This pins the
  // decoder to known colours, so the two sides cannot agree on a wrong picture.
  EXPECT_EQ((Bytes(decoded.begin() + 4, decoded.begin() + 12)), (Bytes{0, 0, 255, 255, 255, 0, 0, 255}));
}

}  // namespace
}  // namespace render::texture
