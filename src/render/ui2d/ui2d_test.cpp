/*
 * Draws quads through the 2D batcher into small offscreen targets, compares the pixels read back
 * with colours worked out by hand, and looks straight at the batcher's queued draws, vertices,
 * samplers and image lists. The base fixture holds the texture cache and makes batchers, targets
 * and images on its device; a second fixture swaps that cache for one over an installed file tree.
 * Order matters: begin_frame sets the target size and drops the old queue and clip, then clips and
 * draws are queued, then flush draws them and empties the queue. Sampler descriptions and material
 * blends are tested without a device.
 */
#include "render/ui2d/ui2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "assets/zqi/zqi.h"
#include "logging/capture.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install_tree.h"
#include "testkit/zqi_writer.h"

namespace render::ui2d {
namespace {

using Bytes = std::vector<std::uint8_t>;
using assets::zone::GfxImage;
using RGBA = std::array<std::uint8_t, 4>;

// Nearest filtering, no mipmaps, clamped: texels land on pixels exactly.
constexpr std::uint8_t kNearest = 0x61;
constexpr std::uint32_t kSide = 64;
constexpr std::array kFormats = {gpuapi::TextureFormat::Rgba8Unorm, gpuapi::TextureFormat::Bgra8Unorm};

// The texels come as blue, green, red, alpha bytes, so 0, 0, 255, 255 is opaque red. Nothing here
// compares the byte count with width and height: a caller gives four bytes a texel, and the cube
// further down passes 24 for six faces of one texel.
GfxImage zone_image(std::string name, std::uint16_t width, std::uint16_t height, Bytes bgra) {
  GfxImage image;
  image.name = std::make_shared<const std::string>(std::move(name));
  image.width = width;
  image.height = height;
  image.map_type = 3;
  auto def = std::make_shared<assets::zone::ImageLoadDef>();
  def->level_count = 1;
  def->format = 21;
  def->data.assign(bgra.begin(), bgra.end());
  image.load_def = std::move(def);
  return image;
}

// Four texels in a row: red, green, blue, yellow (opaque).
GfxImage four_texels() {
  return zone_image("four", 4, 1, Bytes{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 255, 255});
}

// Keeps the batcher's own events. Loading a texture can pass through other modules that log too,
// and the tests below count events exactly, so foreign ones have to go first.
std::vector<logging::CapturedEvent> own(std::vector<logging::CapturedEvent> events) {
  std::erase_if(events, [](const logging::CapturedEvent& e) { return e.target != "render::ui2d"; });
  return events;
}

// Rows follow each other without padding, four bytes a pixel: in a 64 wide image (10, 15) starts
// at (15 * 64 + 10) * 4 = 3880. The position is not checked, so callers must stay inside the
// image.
RGBA pixel(const testkit::Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

class Ui2dTest : public testkit::gpu::GpuTest {
 protected:
  Ui2d make(gpuapi::TextureFormat format = gpuapi::TextureFormat::Rgba8Unorm) {
    auto ui = new_ui2d(std::make_shared<const gpu::GpuContext>(*context), format);
    EXPECT_TRUE(ui) << ui.error().message;
    return std::move(*ui);
  }
  // CopySrc is what lets the pixels be copied out for reading; a texture with the render
  // attachment usage alone could not be read back.
  gpuapi::Texture target(gpuapi::TextureFormat format, std::uint32_t side = kSide) {
    auto t = context->device.create_texture({.label = "target",
                                             .size = {side, side, 1},
                                             .format = format,
                                             .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
    EXPECT_TRUE(t);
    return *t;
  }
  SharedImage image_of(Ui2d& ui, const GfxImage& image, Ui2dBlend blend = Ui2dBlend::Alpha) {
    const auto record = texture::load_image(cache, *context, image);
    EXPECT_NE(record, nullptr);
    auto made = make_image(ui, record, blend, kNearest);
    EXPECT_TRUE(made);
    return *made;
  }
  // One frame over a target cleared to `background`: `queue` draws, then it is read back as RGBA.
  template <class Queue>
  testkit::Image frame(Ui2d& ui, gpuapi::TextureFormat format, gpuapi::Color background, Queue&& queue) {
    const gpuapi::Texture texture = target(format);
    const auto view = texture.create_view();
    begin_frame(ui, kSide, kSide);
    // Nothing is queued yet, so this flush does no more than clear. The flush after the draws
    // passes no colour and has to keep these pixels, so the background checks in the tests cover
    // that as well.
    flush(ui, *view, background);
    begin_frame(ui, kSide, kSide);
    queue();
    flush(ui, *view, std::nullopt);
    return testkit::gpu::read_image(context->device, texture);
  }

  texture::TextureCache cache = texture::new_cache(nullptr, std::nullopt);
};

// The sign of the width picks the direction of U and its size the extent: x runs from 10 to 110,
// not from -90 to 10. The target ends at 64, so yellow, blue and the first pixels of green are
// seen and red, due at 85, is not.
TEST_F(Ui2dTest, ANegativeWidthMirrorsInTheSameRectangle) {
  for (const auto format : kFormats) {
    SCOPED_TRACE(gpuapi::format_name(format));
    Ui2d ui = make(format);
    const SharedImage four = image_of(ui, four_texels());
    const auto image = frame(ui, format, {0, 0, 0, 1}, [&] {
      draw_image(ui, four, {10, 10, -100, 20}, {0, 0, 1, 1}, {1, 1, 1, 1});
      draw_image(ui, four, {10, 40, 40, 10}, {0, 0, 1, 1}, {1, 1, 1, 1});
    });
    EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("mirrored.pam"), image));
    // 25 pixels a texel from x = 10, the last texel first; the plain quad below runs 10 a texel from red.
    EXPECT_EQ(pixel(image, 9, 15), (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 10, 15), (RGBA{255, 255, 0, 255}));
    EXPECT_EQ(pixel(image, 34, 15), (RGBA{255, 255, 0, 255}));
    EXPECT_EQ(pixel(image, 35, 15), (RGBA{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 60, 29), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(pixel(image, 10, 30), (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 10, 45), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 49, 45), (RGBA{255, 255, 0, 255}));
  }
}

TEST_F(Ui2dTest, APositiveAngleTurnsClockwiseAboutThePivot) {
  Ui2d ui = make();
  const auto image = frame(ui, gpuapi::TextureFormat::Rgba8Unorm, {0, 0, 0, 1}, [&] {
    // A bar pointing right from the pivot (10, 10) ends up pointing down, on the pivot's left.
    draw_image_rotated(ui, ui.white, {10, 10, 20, 4}, {}, {1, 1, 1, 1}, {std::numbers::pi_v<float> / 2, 10, 10});
  });
  // With y pointing down, a quarter turn clockwise takes an offset (dx, dy) from the pivot to
  // (-dy, dx). The bar's offsets 0 to 20 and 0 to 4 thus become x from 6 to 10 and y from 10 to
  // 30, which holds (8, 25) and (8, 11).
  EXPECT_EQ(pixel(image, 8, 25), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(pixel(image, 8, 11), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(pixel(image, 12, 25), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 20, 12), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 8, 31), (RGBA{0, 0, 0, 255}));
}

// The far edge is rounded by itself rather than the size: with x = -0.5 and width 2 the edges are
// -0.5 and 1.5, rounded to -1 and 2, cut to 0 and 2, so the width is 2. Partly outside, 50 to 80
// is cut to 50 to 64, leaving 14. Where no area is left the position is still kept within the
// target, as in the 64 for x = 70.
TEST_F(Ui2dTest, ClipsAreRoundedAndCutToTheTarget) {
  struct Case {
    const char* what;
    Rect clip;
    ClipRect expected;
  };
  const Case cases[] = {
      {"halves round away from zero", {10.5f, 10.4f, 20, 20}, {11, 10, 20, 20}},
      {"partly outside", {-5, 50, 20, 30}, {0, 50, 15, 14}},
      {"entirely outside", {70, 10, 5, 5}, {64, 10, 0, 5}},
      {"a negative size has no area", {30, 30, -10, 5}, {30, 30, 0, 5}},
      {"-0.5 rounds to -1, cut to 0", {-0.5f, -0.5f, 2, 2}, {0, 0, 2, 2}},
      {"not a number", {std::numeric_limits<float>::quiet_NaN(), 0, 4, 4}, {0, 0, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clip_rect(c.clip, kSide, kSide), c.expected);
  }

  Ui2d ui = make();
  const auto image = frame(ui, gpuapi::TextureFormat::Rgba8Unorm, {0, 0, 0, 1}, [&] {
    set_clip(ui, Rect{10.5f, 10.4f, 20, 20});
    draw_image(ui, ui.white, {0, 0, 64, 64}, {}, {1, 1, 1, 1});
  });
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const bool inside = x >= 11 && x < 31 && y >= 10 && y < 30;
      ASSERT_EQ(pixel(image, x, y)[0], inside ? 255 : 0) << x << ", " << y;
    }
  }
}

// Alpha mixes by the colour's alpha: red 0.5 * 255 + 0.5 * 51 = 153, green 0.5 * 102 = 51, blue
// 127.5 + 76.5 = 204. Additive scales by alpha first and then adds: 0.4 * 0.5 * 255 = 51 on top of
// 51, 102 and 153. Opaque writes the colour as it is, its alpha of 128 included.
TEST_F(Ui2dTest, TheThreeBlends) {
  struct Case {
    Ui2dBlend blend;
    Colour colour;
    RGBA expected;
  };
  // Over a background of (0.2, 0.4, 0.6, 1): 51, 102, 153.
  const Case cases[] = {
      {Ui2dBlend::Opaque, {1, 0.5f, 0, 0.5f}, {255, 128, 0, 128}},
      {Ui2dBlend::Alpha, {1, 0, 1, 0.5f}, {153, 51, 204, 255}},
      {Ui2dBlend::Additive, {0.4f, 0.4f, 0.4f, 0.5f}, {102, 153, 204, 255}},
  };
  for (const auto format : kFormats) {
    Ui2d ui = make(format);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << gpuapi::format_name(format) << " blend " << int(c.blend));
      auto image = make_image(ui, ui.white->texture, c.blend, kNearest);
      ASSERT_TRUE(image);
      const auto read = frame(ui, format, {0.2, 0.4, 0.6, 1},
                              [&] { draw_image(ui, *image, {0, 0, 64, 64}, {}, c.colour); });
      const RGBA got = pixel(read, 32, 32);
      for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1) << "channel " << i;
    }
  }
}

// Channels are clamped to 0 to 1, scaled by 255 and rounded to the nearest: 0.5 gives 127.5 and so
// 128, 0.998 gives 254.49 and so 254, 0.002 gives 0.51 and so 1. A NaN counts as 0, whatever its
// sign.
TEST_F(Ui2dTest, ColoursArePackedAndClamped) {
  struct Case {
    Colour colour;
    RGBA bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{2.0f, -1.0f, 0.5f, 1.0f}, {255, 0, 128, 255}},
      {{1.0f, 0.0f, 0.999f, 0.001f}, {255, 0, 255, 0}},
      {{1.0001f, 0.998f, 0.002f, 0.0021f}, {255, 254, 1, 1}},
      {{nan, nan, 0.25f, -nan}, {0, 0, 64, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colour.r << " " << c.colour.g << " " << c.colour.b << " " << c.colour.a);
    EXPECT_EQ(pack_colour(c.colour), c.bytes);
  }
  Ui2d ui = make(gpuapi::TextureFormat::Bgra8Unorm);
  const auto image = frame(ui, gpuapi::TextureFormat::Bgra8Unorm, {0, 0, 0, 0},
                           [&] { draw_image(ui, ui.white, {0, 0, 64, 64}, {}, {2.0f, -1.0f, 0.5f, 1.0f}); });
  EXPECT_EQ(pixel(image, 5, 60), (RGBA{255, 0, 128, 255}));
}

TEST_F(Ui2dTest, AClearOnlyFlushClearsAndAnEmptyFlushTouchesNothing) {
  Ui2d ui = make();
  const gpuapi::Texture texture = target(gpuapi::TextureFormat::Rgba8Unorm);
  const auto view = texture.create_view();
  begin_frame(ui, kSide, kSide);
  flush(ui, *view, gpuapi::Color{1, 0, 0, 1});
  EXPECT_EQ(pixel(testkit::gpu::read_image(context->device, texture), 3, 3), (RGBA{255, 0, 0, 255}));
  // Something is queued before begin_frame: it goes with the frame it belonged to.
  draw_image(ui, ui.white, {0, 0, 64, 64}, {}, {0, 0, 1, 1});
  begin_frame(ui, kSide, kSide);
  EXPECT_TRUE(ui.draws.empty());
  flush(ui, *view, std::nullopt);
  const auto image = testkit::gpu::read_image(context->device, texture);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) ASSERT_EQ(image.rgba[i], 255) << "pixel " << i / 4;
}

// A batcher told of a target larger than the view it draws into keeps its scissors inside the view: the
// pass is not refused (the fixture fails on any validation message) and the quads still draw.
TEST_F(Ui2dTest, ScissorsStayInsideTheView) {
  Ui2d ui = make();
  const gpuapi::Texture texture = target(gpuapi::TextureFormat::Rgba8Unorm, 32);
  const auto view = texture.create_view();
  // The batcher is told 128 while the view is 32 wide. Clips are cut to 128 when they are set, so
  // it falls to flush, which is given the view, to cut them to 32.
  begin_frame(ui, 128, 128);
  draw_image(ui, ui.white, {0, 0, 8, 8}, {}, {0, 1, 0, 1});
  set_clip(ui, Rect{20, 20, 90, 90});
  draw_image(ui, ui.white, {0, 0, 128, 128}, {}, {1, 1, 1, 1});
  // Lies inside the claimed 128 but wholly outside the view. It still has area when the quad is
  // queued, so the draw is there at flush and has nothing left to cover.
  set_clip(ui, Rect{40, 40, 20, 20});
  draw_image(ui, ui.white, {0, 0, 128, 128}, {}, {1, 0, 0, 1});
  flush(ui, *view, gpuapi::Color{0, 0, 0, 1});
  EXPECT_TRUE(uncaught->take().empty());
  const auto image = testkit::gpu::read_image(context->device, texture);
  EXPECT_EQ(pixel(image, 1, 1), (RGBA{0, 255, 0, 255}));
  EXPECT_EQ(pixel(image, 25, 25), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(pixel(image, 15, 25), (RGBA{0, 0, 0, 255}));
}

TEST_F(Ui2dTest, QuadsMergeByImageAndClip) {
  Ui2d ui = make();
  const SharedImage other = *make_image(ui, ui.white->texture, Ui2dBlend::Alpha, kUiSamplerState);
  begin_frame(ui, kSide, kSide);
  const auto quad = [&](const SharedImage& image) { draw_image(ui, image, {1, 1, 2, 2}, {}, {1, 1, 1, 1}); };
  quad(ui.white);
  set_clip(ui, Rect{0, 0, 10, 10});
  quad(ui.white);
  // An equal clip set again does not start a new draw, as clips count by value; the next quad
  // joins the one before.
  set_clip(ui, Rect{0, 0, 10, 10});
  quad(ui.white);
  quad(other);  // an equal image is still another image
  set_clip(ui, std::nullopt);
  quad(other);
  // Five quads make four runs: white unclipped, two white in the clip, the other image in the
  // clip, the other image unclipped. At six vertices a quad they start at 0, 6, 18 and 24 and end
  // at 30.
  ASSERT_EQ(ui.draws.size(), 4u);
  EXPECT_EQ(ui.draws[0].vertex_count, 6u);
  EXPECT_EQ(ui.draws[1].vertex_count, 12u);
  EXPECT_EQ(ui.draws[1].first_vertex, 6u);
  EXPECT_EQ(ui.draws[1].clip, (ClipRect{0, 0, 10, 10}));
  EXPECT_EQ(ui.draws[2].first_vertex, 18u);
  EXPECT_FALSE(ui.draws[3].clip);
  EXPECT_EQ(ui.vertices.size(), 30u);

  // A clip without area queues nothing; begin_frame removes the clip and 0 counts as 1.
  set_clip(ui, Rect{70, 0, 10, 10});
  quad(ui.white);
  EXPECT_EQ(ui.vertices.size(), 30u);
  begin_frame(ui, 0, 0);
  EXPECT_EQ(ui.target_width, 1u);
  EXPECT_EQ(ui.target_height, 1u);
  EXPECT_FALSE(ui.clip);
  set_clip(ui, Rect{0, 0, 64, 64});
  EXPECT_EQ(ui.clip, (ClipRect{0, 0, 1, 1}));
}

// A quad takes six vertices. 682 quads need 4092 and fit 4096; 800 need 4800, which doubling to
// 8192 covers; 5000 need 30000, more than one doubling gives, so the capacity becomes the count
// itself.
TEST_F(Ui2dTest, TheVertexBufferGrowsByDoublingOrToTheCount) {
  struct Case {
    std::uint32_t quads, capacity;
  };
  const Case cases[] = {{682, 4096}, {800, 8192}, {5000, 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quads);
    // A new batcher for each case, since a buffer grown by one case would hide the growth in the
    // next.
    Ui2d ui = make();
    const gpuapi::Texture texture = target(gpuapi::TextureFormat::Rgba8Unorm);
    begin_frame(ui, kSide, kSide);
    for (std::uint32_t i = 0; i < c.quads; ++i) draw_image(ui, ui.white, {float(i % 64), 0, 1, 1}, {}, {1, 1, 1, 1});
    EXPECT_EQ(ui.draws.size(), 1u);
    flush(ui, *texture.create_view(), std::nullopt);
    EXPECT_EQ(ui.vertex_capacity, c.capacity);
    EXPECT_EQ(ui.vertex_buffer.size(), std::uint64_t{c.capacity} * 20);
    EXPECT_TRUE(ui.vertices.empty());
    EXPECT_TRUE(ui.draws.empty());
  }
}

// The expected keys are sums: 1 for nearest filtering, 2 or 4 for nearest or linear mipmaps, 8 for
// clamping U and 16 for clamping V. So 0x61 gives 1 + 8 + 16 = 25 and 0x3F gives 4 + 8 = 12. Bytes
// that come to the same key share a sampler.
TEST(Ui2dSamplers, TheStateByteChoosesFilterMipmapsAndClamping) {
  using gpuapi::AddressMode;
  using gpuapi::FilterMode;
  struct Case {
    std::uint8_t state;
    std::uint32_t key;
    FilterMode filter, mipmap;
    float lod_max;
    AddressMode u, v;
  };
  const Case cases[] = {
      {0xE2, 24, FilterMode::Linear, FilterMode::Nearest, 0, AddressMode::ClampToEdge, AddressMode::ClampToEdge},
      {0x61, 25, FilterMode::Nearest, FilterMode::Nearest, 0, AddressMode::ClampToEdge, AddressMode::ClampToEdge},
      {0x09, 3, FilterMode::Nearest, FilterMode::Nearest, 32, AddressMode::Repeat, AddressMode::Repeat},
      {0x14, 4, FilterMode::Linear, FilterMode::Linear, 32, AddressMode::Repeat, AddressMode::Repeat},
      {0x3F, 12, FilterMode::Linear, FilterMode::Linear, 32, AddressMode::ClampToEdge, AddressMode::Repeat},
      {0x40, 16, FilterMode::Linear, FilterMode::Nearest, 0, AddressMode::Repeat, AddressMode::ClampToEdge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    EXPECT_EQ(sampler_key(c.state), c.key);
    const auto d = sampler_descriptor(c.state);
    EXPECT_EQ(d.label, "ui2d");
    EXPECT_EQ(d.mag_filter, c.filter);
    EXPECT_EQ(d.min_filter, c.filter);
    EXPECT_EQ(d.mipmap_filter, c.mipmap);
    EXPECT_EQ(d.lod_min_clamp, 0);
    EXPECT_EQ(d.lod_max_clamp, c.lod_max);
    EXPECT_EQ(d.address_mode_u, c.u);
    EXPECT_EQ(d.address_mode_v, c.v);
    EXPECT_EQ(d.address_mode_w, AddressMode::ClampToEdge);
    EXPECT_FALSE(d.compare);
    EXPECT_EQ(d.max_anisotropy, 1);
  }
}

// Samplers sit in slots by sampler_key. 0xE6 and 0x62 both have linear filtering, no mipmaps and
// clamping in U and V, which is key 24, the same as the white image's; 0x61 differs in its filter,
// has key 25 and so fills a second slot.
TEST_F(Ui2dTest, BytesOfOneSamplerShareIt) {
  Ui2d ui = make();
  const auto count = [&] { return std::ranges::count_if(ui.samplers, [](const gpuapi::Sampler& s) { return bool(s); }); };
  EXPECT_EQ(count(), 1) << "the white image's";
  ASSERT_TRUE(make_image(ui, ui.white->texture, Ui2dBlend::Alpha, 0xE6));  // filter 6 is linear too; bit 7 unread
  ASSERT_TRUE(make_image(ui, ui.white->texture, Ui2dBlend::Alpha, 0x62));
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(make_image(ui, ui.white->texture, Ui2dBlend::Alpha, 0x61));
  EXPECT_EQ(count(), 2);
}

TEST_F(Ui2dTest, ARepeatingTwinWrapsUAndKeepsV) {
  Ui2d ui = make();
  const SharedImage clamped = image_of(ui, four_texels());  // nearest, clamped in U and V
  const SharedImage twin = repeat_u(ui, clamped);
  ASSERT_NE(twin, clamped);
  EXPECT_EQ(twin->texture, clamped->texture);
  EXPECT_EQ(twin->blend, clamped->blend);
  // Clearing 0x20 lifts the clamp on U and leaves the one on V at 0x40, so 0x61 becomes 0x41.
  EXPECT_EQ(twin->sampler_state, kNearest & ~0x20);
  EXPECT_EQ(repeat_u(ui, clamped), twin) << "made once";
  EXPECT_EQ(repeat_u(ui, twin), twin) << "already repeating";

  // U from -0.5 to 0 over 40 pixels: clamped it is the first texel throughout; repeating it is the image's
  // right half, blue then yellow. V past 1 stays clamped either way.
  const auto image = frame(ui, gpuapi::TextureFormat::Rgba8Unorm, {0, 0, 0, 1}, [&] {
    draw_image(ui, clamped, {0, 0, 40, 10}, {-0.5f, 0, 0, 1}, {1, 1, 1, 1});
    draw_image(ui, twin, {0, 20, 40, 10}, {-0.5f, 0, 0, 3}, {1, 1, 1, 1});
  });
  for (const std::uint32_t x : {0u, 19u, 20u, 39u}) EXPECT_EQ(pixel(image, x, 5), (RGBA{255, 0, 0, 255})) << x;
  // Half of the image spans 40 pixels, 20 a texel. Pixel 0 samples near U = -0.49, which wraps to
  // 0.51, the third texel; pixel 20 samples near -0.24, which wraps to 0.76, the fourth.
  EXPECT_EQ(pixel(image, 0, 25), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(pixel(image, 19, 29), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(pixel(image, 20, 21), (RGBA{255, 255, 0, 255}));
  EXPECT_EQ(pixel(image, 39, 25), (RGBA{255, 255, 0, 255}));
  EXPECT_EQ(pixel(image, 40, 25), (RGBA{0, 0, 0, 255}));
}

class Ui2dImagesTest : public Ui2dTest {
 protected:
  // Replaces the fixture's cache with one that reads the given files, so it has to run before
  // images are asked for. Names are given bare: wall is stored as images/wall.zqi.
  void install(const std::vector<std::pair<std::string, Bytes>>& images) {
    std::vector<testkit::ArchiveFile> files;
    for (const auto& [name, bytes] : images) files.emplace_back("images/" + name + ".zqi", std::string(bytes.begin(), bytes.end()));
    tree.minimal(files);
    auto vfs = assets::vfs::open_base(tree.root(), 0);
    ASSERT_TRUE(vfs) << vfs.error().text();
    cache = texture::new_cache(std::make_shared<const assets::vfs::Vfs>(std::move(*vfs)), std::nullopt);
  }
  testkit::InstallTree tree;
};

TEST_F(Ui2dImagesTest, FileImagesAndTheWhiteFallback) {
  std::vector<Bytes> faces;
  for (std::uint8_t face = 0; face < 6; ++face) faces.push_back(testkit::zqi_plain_pixels(1, Bytes(16, face)));
  install({{"wall", testkit::zqi_file({.format = 1, .width = 2, .height = 2}, std::vector<Bytes>{Bytes(4), Bytes(16, 7)})},
           {"sky", testkit::zqi_file({.format = 1, .flags = assets::zqi::kFlagCube | assets::zqi::kFlagSingleLevel,
                                      .width = 2, .height = 2},
                                     faces)}});
  Ui2d ui = make();
  const SharedImage wall = file_image(ui, cache, ",Wall");
  EXPECT_NE(wall, ui.white);
  EXPECT_EQ(wall->blend, Ui2dBlend::Alpha);
  EXPECT_EQ(file_image(ui, cache, "wall"), wall);

  struct Case {
    const char* name;
    const char* key;
  };
  const Case missing[] = {{",,Gone", "gone"}, {"sky", "sky"}};
  for (const Case& c : missing) {
    SCOPED_TRACE(c.name);
    auto [image, events] = logging::capture_events([&] { return file_image(ui, cache, c.name); });
    EXPECT_EQ(image, ui.white);
    ASSERT_EQ(own(events).size(), 1u);
    EXPECT_EQ(own(events)[0].level, logging::Level::Warn);
    EXPECT_EQ(own(events)[0].message, "ui image cannot be loaded, drawing white");
    EXPECT_EQ(own(events)[0].field("image"), c.key);
    // Asked again, by the folded name: white comes back without a second warning, since the name
    // is in missing_images. Without that list a missing image would log on each frame that asks
    // for it.
    auto [again, again_events] = logging::capture_events([&] { return file_image(ui, cache, c.key); });
    EXPECT_EQ(again, ui.white);
    EXPECT_TRUE(own(again_events).empty());
  }
  EXPECT_EQ(ui.missing_images, (std::vector<std::string>{"gone", "sky"}));

  // The cache forgets an image: the batcher's images and list go with it, and are filled again on demand.
  ASSERT_TRUE(texture::forget(cache, "Wall")) << "the cache keeps the name as first asked for";
  // The forgetting is noticed at this call and not in forget, which is not given the batcher.
  const SharedImage reloaded = file_image(ui, cache, "wall");
  EXPECT_NE(reloaded, wall);
  EXPECT_TRUE(ui.missing_images.empty());
  EXPECT_EQ(ui.images.size(), 1u);
  auto [gone, gone_events] = logging::capture_events([&] { return file_image(ui, cache, "gone"); });
  EXPECT_EQ(own(gone_events).size(), 1u);
  EXPECT_EQ(ui.missing_images, std::vector<std::string>{"gone"});
}

assets::zone::Material material_of(std::string name, std::vector<assets::zone::TextureDef> slots,
                                   std::optional<std::uint32_t> state_word = std::nullopt) {
  assets::zone::Material material;
  if (!name.empty()) material.name = std::make_shared<const std::string>(std::move(name));
  material.textures = std::make_shared<const std::vector<assets::zone::TextureDef>>(std::move(slots));
  if (state_word) {
    material.state_bits = std::make_shared<const std::vector<assets::zone::StateBits>>(
        std::vector<assets::zone::StateBits>{{{*state_word, 0x12345678}}});
  }
  return material;
}

assets::zone::TextureDef slot_of(const GfxImage& image, std::uint8_t semantic, std::uint8_t sampler_state = kNearest) {
  return {.sampler_state = sampler_state, .semantic = semantic, .source = std::make_shared<const GfxImage>(image)};
}

// Read the low half of a word from its last hex digit: source factor, destination factor,
// operation. 0x165 and 0x125 differ in the destination, inverse source alpha against one, and that
// turns Alpha into Additive; 0x065 has operation 0 and is Opaque.
TEST(Ui2dMaterialBlend, FromTheRawBlendOfTheFirstStateWord) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> word;
    Ui2dBlend blend;
  };
  const Case cases[] = {
      {"no state words", std::nullopt, Ui2dBlend::Alpha},
      {"no blending", 0x00000065, Ui2dBlend::Opaque},
      {"source alpha, one", 0x00000125, Ui2dBlend::Additive},
      {"a factor code past the table is one", 0x000001F5, Ui2dBlend::Additive},
      {"source alpha, inverse source alpha", 0x00000165, Ui2dBlend::Alpha},
      // The pipeline of a min blend takes one for both factors, but the material asked for zero.
      {"min with a destination of zero", 0x00000415, Ui2dBlend::Alpha},
      {"the alpha half does not count", 0x02210165, Ui2dBlend::Alpha},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(material_blend(material_of("m", {}, c.word)), c.blend);
  }
}

TEST_F(Ui2dImagesTest, MaterialImagesTakeTheirSlotSamplerAndBlend) {
  Ui2d ui = make();
  const GfxImage colour = zone_image("colour", 1, 1, Bytes{1, 2, 3, 255});
  const GfxImage normal = zone_image("normal", 1, 1, Bytes{4, 5, 6, 255});
  GfxImage cube = zone_image("cube", 1, 1, Bytes(24, 9));
  cube.map_type = 5;
  auto water = std::make_shared<const assets::zone::Water>();
  assets::zone::TextureDef water_slot{.semantic = assets::zone::kWaterSemantic, .source = water};

  // The slot of semantic 0 wins although it comes last, after a normal map and water. Its own
  // sampler byte, 0x09, is used, and the state word 0x125 gives the additive blend.
  const SharedImage picked =
      material_image(ui, cache, material_of("Font_Glyphs", {slot_of(normal, 5), water_slot, slot_of(colour, 0, 0x09)}, 0x125));
  EXPECT_EQ(picked->texture, texture::load_image(cache, *context, colour));
  EXPECT_EQ(picked->blend, Ui2dBlend::Additive);
  // No slots are given here: a hit by name is enough, whatever the material holds, so materials of
  // one name share the first one's image.
  EXPECT_EQ(material_image(ui, cache, material_of("font_glyphs", {})), picked) << "cached by the folded name";
  EXPECT_TRUE(ui.samplers[sampler_key(0x09)]);

  const SharedImage any = material_image(ui, cache, material_of("normals", {slot_of(normal, 5)}));
  EXPECT_EQ(any->texture, texture::load_image(cache, *context, normal));

  struct Case {
    const char* what;
    assets::zone::Material material;
    const char* key;
    Ui2dBlend blend;
  };
  // Each case has a name of its own, since a repeated name would hit the cache and log nothing.
  const Case missing[] = {
      {"no slots", material_of("Bare", {}, 0x00000065), "bare", Ui2dBlend::Opaque},
      {"only water", material_of("pool", {water_slot}), "pool", Ui2dBlend::Alpha},
      {"a cube", material_of("sky", {slot_of(cube, 0)}), "sky", Ui2dBlend::Alpha},
      {"no name", material_of("", {}), "", Ui2dBlend::Alpha},
  };
  for (const Case& c : missing) {
    SCOPED_TRACE(c.what);
    auto [image, events] = logging::capture_events([&] { return material_image(ui, cache, c.material); });
    EXPECT_EQ(image->texture, ui.white->texture);
    EXPECT_NE(image, ui.white) << "an image of the white texture with the material's blend";
    EXPECT_EQ(image->blend, c.blend);
    ASSERT_EQ(own(events).size(), 1u);
    EXPECT_EQ(own(events)[0].message, "ui material has no image, drawing white");
    EXPECT_EQ(own(events)[0].field("image"), c.key);
    EXPECT_EQ(material_image(ui, cache, c.material), image);
  }
  EXPECT_EQ(ui.missing_images, (std::vector<std::string>{"bare", "pool", "sky", ""}));
}

}  // namespace
}  // namespace render::ui2d
