/*
 * Checks how sampler registers are resolved and what a shader then reads from them. The first test
 * runs prepare_textures over a table of registers; the drawing tests build bindings by hand, pass
 * them through texture_layout and bind_textures, and compare the rendered pixels with expected
 * colours. Other checks look into the caches, whose sizes and keys show what was made and what was
 * reused. The fixture holds the caches, and the helpers build images, shader descriptions and
 * arguments without any files.
 */
#include "render/material/textures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/gpu/gpu.h"
#include "testkit/water/water_spectrum.h"

namespace render::material {
namespace {

using assets::zone::GfxImage;
using assets::zone::ShaderArg;
using Rgba = std::array<std::uint8_t, 4>;

// These repeat the colours of substitute_colour, in red, green, blue, alpha order, and must change
// with them.
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kNormal{128, 128, 255, 255};
constexpr Rgba kCube{60, 70, 80, 255};

// Texels are four bytes in blue, green, red, alpha order: {0, 0, 255, 255} is drawn as red. The
// default map_type gives a 2D image; the sky image below passes 5 and six faces to get a cube.
std::shared_ptr<const GfxImage> image_of(std::string name, std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> bgra,
                                         std::uint32_t map_type = 3) {
  GfxImage image;
  // The texture cache files an image under this name, so different images within one test need
  // different names.
  image.name = std::make_shared<const std::string>(std::move(name));
  image.width = width;
  image.height = height;
  image.map_type = map_type;
  auto def = std::make_shared<assets::zone::ImageLoadDef>();
  def->level_count = 1;
  def->format = 21;
  def->data.assign(bgra.begin(), bgra.end());
  image.load_def = std::move(def);
  return std::make_shared<const GfxImage>(std::move(image));
}

struct ShaderSampler {
  std::uint32_t reg;
  std::string name;  // empty: the constant table does not name it
  sm3::SamplerUse use;
};

// Registers keep the order given, and prepare_textures keeps it too, so callers list them
// ascending. A sampler without a name is still read by the shader but has no entry in the constant
// table.
sm3::TranslatedShader pixel_shader(const std::vector<ShaderSampler>& samplers) {
  sm3::TranslatedShader shader;
  shader.is_pixel = true;
  for (const ShaderSampler& s : samplers) {
    if (!s.name.empty()) {
      shader.constants.push_back({.name = s.name, .register_set = sm3::RegisterSet::Sampler,
                                  .register_index = static_cast<std::uint16_t>(s.reg), .register_count = 1});
    }
    shader.samplers.emplace_back(s.reg, s.use);
  }
  return shader;
}

ShaderArg name_hash(std::uint16_t dest, std::uint32_t hash) { return {.kind = 2, .dest = dest, .value = assets::zone::ShaderArgNameHash{hash}}; }
// The kind is a parameter so that a test can put a code-sampler payload under a kind that must be
// ignored.
ShaderArg code_sampler(std::uint16_t kind, std::uint16_t dest, std::uint32_t code) {
  return {.kind = kind, .dest = dest, .value = assets::zone::ShaderArgCodeSampler{code}};
}

// Answers from a map the test fills. A number not in it is a texture the pass does not supply,
// which leads to the substitute.
class Provider final : public CodeSamplerProvider {
 public:
  std::optional<ProvidedTexture> code_sampler(std::uint32_t number) const override {
    const auto found = answers.find(number);
    if (found == answers.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::uint32_t, ProvidedTexture> answers;
};

class MaterialTextureTest : public testkit::gpu::GpuTest {
 protected:
  // One binding at register 0 drawn over an 8 × 8 target with a slot shader.
  testkit::Image draw(const TextureBinding& binding, std::string_view shader, const Provider& provider = {},
                      std::uint32_t side = 8) {
    EXPECT_EQ(binding.reg, 0u);
    // The slot is taken from the binding itself, so layout and group cannot disagree about
    // dimension or sample type.
    const LayoutSlot slot{binding.reg, binding.dimension, binding.sample_type};
    const auto layout = texture_layout(cache, *context, std::span(&slot, 1));
    const auto group = bind_textures(cache, *context, textures, std::span(&binding, 1), layout, provider);
    // An EXPECT rather than an ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(group);
    return testkit::gpu::draw_quad(context->device, shader, layout, group, side, side);
  }

  static Rgba pixel(const testkit::Image& image, std::uint32_t x, std::uint32_t y) {
    // Rows follow each other with four bytes per pixel: pixel (3, 3) of an image 8 wide starts at
    // (3 * 8 + 3) * 4 = 108.
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
  }

  static bool all_of(const testkit::Image& image, Rgba colour) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        if (pixel(image, x, y) != colour) return false;
      }
    }
    // An image of width 0 never enters the inner loop and would otherwise pass as matching any
    // colour.
    return image.width > 0;
  }

  // GoogleTest builds a new fixture object for each test, so the counts checked below start from
  // empty caches.
  MaterialTextures cache;
  texture::TextureCache textures = texture::new_cache(nullptr, std::nullopt);
};

TEST_F(MaterialTextureTest, PreparationDecidesWhatEachRegisterIs) {
  const auto colour = image_of("colour", 1, 1, {1, 2, 3, 255});
  const testkit::WaterWave wave{.row_frequency = 1, .amplitude = 0.5f, .angular_frequency = 1.0f};
  const auto water = std::make_shared<const assets::zone::Water>(testkit::water_of_waves(4, 4, std::span(&wave, 1)).water());
  auto bad_grid = testkit::water_of_waves(4, 4, std::span(&wave, 1)).water();
  // With this grid size create_water_texture yields nothing, which makes register 13 Missing
  // although its record is present.
  bad_grid.m = 3;
  assets::zone::Material material;
  // Hash 0x100 appears twice with different states, so the state shows which one was picked. Hash
  // 0x400 has an image source that is null.
  material.textures = std::make_shared<const std::vector<assets::zone::TextureDef>>(std::vector<assets::zone::TextureDef>{
      {.name_hash = 0x100, .sampler_state = 0x11, .semantic = 2, .source = colour},
      {.name_hash = 0x200, .sampler_state = 0x61, .semantic = 11, .source = water},
      {.name_hash = 0x300, .sampler_state = 0x05, .semantic = 11, .source = std::make_shared<const assets::zone::Water>(bad_grid)},
      {.name_hash = 0x400, .sampler_state = 0x09, .semantic = 2, .source = std::shared_ptr<const GfxImage>()},
      {.name_hash = 0x100, .sampler_state = 0x7f, .semantic = 2, .source = image_of("second", 1, 1, {0, 0, 0, 0})},
  });
  // Registers 0, 1, 2, 6 and 7 have no argument, so their names decide. Hash 0x999 is not in the
  // material, which leaves register 8 Missing.
  const std::vector<ShaderArg> args = {
      name_hash(3, 0x100),
      code_sampler(4, 4, 7),
      code_sampler(4, 5, 8),
      name_hash(8, 0x999),
      name_hash(9, 0x200),
      name_hash(10, 0x100),
      code_sampler(4, 10, 1),  // a later argument replaces the earlier one
      {.kind = 2, .dest = 11, .value = assets::zone::ShaderArgLiteral{}},  // the wrong payload: ignored
      code_sampler(3, 12, 5),  // not a sampler argument
      name_hash(13, 0x300),
      name_hash(14, 0x400),
  };
  const sm3::SamplerUse flat{};
  const sm3::SamplerUse compared{.comparison = true};
  const sm3::SamplerUse cube{.dimension = sm3::kDimensionCube};
  const sm3::SamplerUse volume{.dimension = sm3::kDimensionVolume};
  // Registers 4 and 5 both have code-sampler arguments for shadow maps and differ in comparison,
  // which separates Depth from Unfilterable. Register 12 combines an ignored argument with a name
  // that is no code sampler.
  const auto shader = pixel_shader({
      {0, "normalMapSampler", flat},
      {1, "lightAttenuationSampler", flat},
      {2, "skyMapSampler", cube},
      {3, "colorMapSampler", flat},
      {4, "shadowmapSamplerSun", compared},
      {5, "shadowmapSamplerSpot", flat},
      {6, "modelLightingSampler", flat},
      {7, "floatZSampler", flat},
      {8, "detailMapSampler", flat},
      {9, "waterMapSampler", flat},
      {10, "colorMapSampler", flat},
      {11, "", flat},
      {12, "specularMapSampler", volume},
      {13, "badWaterSampler", flat},
      {14, "noImageSampler", flat},
  });
  const PreparedTextures prepared = prepare_textures(cache, *context, textures, material, args, shader);

  // What one register must become; the row's index is the register. The default sampler state is
  // written as the literal 0x72, so a change of that constant shows up here.
  struct Expected {
    BindingKind kind;
    std::uint8_t state;
    std::uint32_t code;
    Rgba substitute;
    std::uint8_t dimension;
    SampleType sample_type;
  };
  using enum BindingKind;
  // Rows 8, 13 and 14 are all Missing for different reasons: an unknown hash gets the default
  // state, while bad water and a null image keep the state of their definition, 0x05 and 0x09. Row
  // 2 takes its substitute from the cube dimension, rows 6 and 7 from their names.
  const Expected expected[] = {
      {Missing, 0x72, 0, kNormal, sm3::kDimension2d, SampleType::Filterable},
      {CodeSampler, 0x72, 15, kWhite, sm3::kDimension2d, SampleType::Filterable},
      {CodeSampler, 0x72, 14, kCube, sm3::kDimensionCube, SampleType::Filterable},
      {Image, 0x11, 0, kWhite, sm3::kDimension2d, SampleType::Filterable},
      {CodeSampler, 0x72, 7, kWhite, sm3::kDimension2d, SampleType::Depth},
      {CodeSampler, 0x72, 8, kWhite, sm3::kDimension2d, SampleType::Unfilterable},
      {CodeSampler, 0x72, 3, kBlack, sm3::kDimension2d, SampleType::Filterable},
      {CodeSampler, 0x72, 18, kBlack, sm3::kDimension2d, SampleType::Unfilterable},
      {Missing, 0x72, 0, kWhite, sm3::kDimension2d, SampleType::Filterable},
      {Water, 0x61, 0, kWhite, sm3::kDimension2d, SampleType::Filterable},
      {CodeSampler, 0x72, 1, kWhite, sm3::kDimension2d, SampleType::Filterable},
      {Missing, 0x72, 0, kWhite, sm3::kDimension2d, SampleType::Filterable},
      {Missing, 0x72, 0, kWhite, sm3::kDimensionVolume, SampleType::Filterable},
      {Missing, 0x05, 0, kWhite, sm3::kDimension2d, SampleType::Filterable},
      {Missing, 0x09, 0, kWhite, sm3::kDimension2d, SampleType::Filterable},
  };
  // Stops the test on a mismatch, because the loop indexes the bindings by the expected rows.
  ASSERT_EQ(prepared.bindings.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const TextureBinding& b = prepared.bindings[i];
    const Expected& e = expected[i];
    EXPECT_EQ(b.reg, i);
    EXPECT_EQ(b.kind, e.kind);
    EXPECT_EQ(b.sampler_state, e.state);
    // For other kinds the number has no meaning, so it is not compared.
    if (e.kind == CodeSampler) {
      EXPECT_EQ(b.code_sampler, e.code);
    }
    EXPECT_EQ(b.substitute, e.substitute);
    EXPECT_EQ(b.dimension, e.dimension);
    EXPECT_EQ(b.sample_type, e.sample_type);
  }
  EXPECT_EQ(prepared.bindings[3].image, colour) << "the first texture of the name hash";
  EXPECT_EQ(prepared.bindings[9].water, water);
  // The image was loaded before any draw, once; the good water record has its texture.
  EXPECT_EQ(textures.loads, 1u);
  EXPECT_TRUE(textures.entries.contains("colour"));
  // The record with the bad grid was tried and left no entry.
  EXPECT_EQ(cache.water.size(), 1u);
  EXPECT_TRUE(cache.water.contains(water.get()));

  ASSERT_TRUE(prepared.layout);
  // A second run over the same input must find everything in the caches. Comparing the layouts'
  // implementation pointers shows the same object came back, not an equal one.
  const PreparedTextures again = prepare_textures(cache, *context, textures, material, args, shader);
  EXPECT_EQ(again.layout.impl(), prepared.layout.impl()) << "one layout per list of slots";
  EXPECT_EQ(cache.layouts.size(), 1u);
  // Register 3 and the replaced argument of register 10 both ask for "colour", and the second
  // preparation asks twice more; one load serves all four.
  EXPECT_EQ(textures.loads, 1u);
}

TEST_F(MaterialTextureTest, WhatCannotBeFedIsItsSubstituteColour) {
  const auto flat = image_of("flat", 1, 1, {0, 0, 255, 255});
  std::vector<std::uint8_t> faces;
  // One green texel for each of the six faces, one face after another.
  for (int face = 0; face < 6; ++face) faces.insert(faces.end(), {0, 255, 0, 255});
  const auto sky = image_of("sky", 1, 1, faces, 5);
  Provider none;
  struct Case {
    const char* what;
    TextureBinding binding;
    std::string_view shader;
    Rgba seen;
  };
  // Each case pairs a binding with a shader of the slot's dimension. Where a fallback is expected,
  // the substitute differs from the image's colour, so a wrongly bound texture would be seen.
  const Case cases[] = {
      {"a normal map with nothing to bind", {.kind = BindingKind::Missing, .substitute = kNormal}, "slot_2d.frag", kNormal},
      {"a cube slot holding a 2D image",
       {.kind = BindingKind::Image, .image = flat, .substitute = kCube, .dimension = sm3::kDimensionCube}, "slot_cube.frag", kCube},
      {"a 2D slot holding its image", {.kind = BindingKind::Image, .image = flat}, "slot_2d.frag", Rgba{255, 0, 0, 255}},
      {"a 2D slot holding a cube image", {.kind = BindingKind::Image, .image = sky, .substitute = {1, 2, 3, 255}}, "slot_2d.frag",
       Rgba{1, 2, 3, 255}},
      {"a cube slot holding its cube", {.kind = BindingKind::Image, .image = sky, .substitute = kCube, .dimension = sm3::kDimensionCube},
       "slot_cube.frag", Rgba{0, 255, 0, 255}},
      {"a volume slot, through a 3D solid",
       {.kind = BindingKind::Missing, .substitute = {10, 20, 30, 40}, .dimension = sm3::kDimensionVolume}, "slot_3d.frag",
       Rgba{10, 20, 30, 40}},
      {"a code sampler the pass does not supply",
       {.kind = BindingKind::CodeSampler, .code_sampler = 15, .substitute = kBlack}, "slot_2d.frag", kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testkit::Image image = draw(c.binding, c.shader, none);
    // On failure the message shows one pixel near the centre; the casts make the bytes print as
    // numbers instead of characters.
    EXPECT_TRUE(all_of(image, c.seen)) << int(pixel(image, 3, 3)[0]) << " " << int(pixel(image, 3, 3)[1]) << " "
                                       << int(pixel(image, 3, 3)[2]) << " " << int(pixel(image, 3, 3)[3]);
  }
  // Solids are made for the first, second, fourth, sixth and seventh cases, each with a different
  // kind or colour. The third and fifth bind their own images and need none.
  EXPECT_EQ(textures.solids.size(), 5u);
}

TEST_F(MaterialTextureTest, CodeSamplersAndWaterAreTheirTextures) {
  // A solid texture stands in for one the engine would supply; the black substitute below would
  // reveal a fallback.
  const auto green = texture::solid(textures, *context, texture::TextureKind::D2, texture::rgba_word({0, 255, 0, 255}));
  Provider provider;
  provider.answers[15] = {.view = green->view, .kind = texture::TextureKind::D2, .sampler_state = 0x61};
  EXPECT_TRUE(all_of(draw({.kind = BindingKind::CodeSampler, .code_sampler = 15, .substitute = kBlack}, "slot_2d.frag", provider),
                     Rgba{0, 255, 0, 255}));
  // The binding was left at the default state, so this key can only come from the provider's
  // answer.
  EXPECT_TRUE(cache.samplers.contains({kSamplerFromState, 0x61})) << "the provider's state";

  const testkit::WaterWave level{.amplitude = 0.0f};
  auto record = testkit::water_of_waves(2, 2, std::span(&level, 1)).water();
  const auto water = std::make_shared<const assets::zone::Water>(record);
  // The binding is made by hand, without prepare_textures, so its water texture must be put in the
  // cache here. Otherwise bind_textures would draw the white substitute.
  cache.water.emplace(water.get(), *create_water_texture(*context, water));
  // A still level reads 128 in the red channel.
  EXPECT_TRUE(all_of(draw({.kind = BindingKind::Water, .sampler_state = 0x61, .water = water}, "slot_2d.frag", provider),
                     Rgba{128, 0, 0, 255}));
  update_water(cache, context->queue, 2.5f);
  // 2.5 is exact in binary, so comparing floats for equality is sound.
  EXPECT_EQ(cache.water.at(water.get()).state.last_time, 2.5f);
}

// Draws nothing: it checks that a depth view is accepted in both kinds of slot and which samplers
// were made for them.
TEST_F(MaterialTextureTest, ShadowMapsBindCompareAndRawSamplers) {
  auto depth = context->device.create_texture({.label = "shadow map", .size = {4, 4, 1}, .format = gpuapi::TextureFormat::Depth32Float,
                                               .usage = gpuapi::TextureUsage::TextureBinding | gpuapi::TextureUsage::RenderAttachment});
  ASSERT_TRUE(depth);
  auto view = depth->create_view();
  ASSERT_TRUE(view);
  Provider provider;
  provider.answers[7] = {.view = *view, .sampler_mode = kSamplerShadowCompare};
  // The provider offers the compare mode for both maps, so the raw sampler of the second can only
  // come from its sample type.
  provider.answers[8] = {.view = *view, .sampler_mode = kSamplerShadowCompare};
  const std::vector<TextureBinding> bindings = {
      {.kind = BindingKind::CodeSampler, .code_sampler = 7, .reg = 0, .sample_type = SampleType::Depth},
      // Read without comparison: the raw sampler, whatever the provider says.
      {.kind = BindingKind::CodeSampler, .code_sampler = 8, .reg = 1, .sample_type = SampleType::Unfilterable},
  };
  // Must repeat the register, dimension and sample type of the bindings above, as the group is
  // made against this layout.
  const LayoutSlot slots[] = {{0, sm3::kDimension2d, SampleType::Depth}, {1, sm3::kDimension2d, SampleType::Unfilterable}};
  const auto layout = texture_layout(cache, *context, slots);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(bind_textures(cache, *context, textures, bindings, layout, provider));
  EXPECT_TRUE(cache.samplers.contains({kSamplerShadowCompare, kDefaultSamplerState}));
  EXPECT_TRUE(cache.samplers.contains({kSamplerShadowRaw, kDefaultSamplerState}));
  // With both expected keys present, a count of two shows that no third sampler was made for the
  // second map.
  EXPECT_EQ(cache.samplers.size(), 2u);
}

// A 2 × 2 image: red, green on the top row; blue, white below.
constexpr Rgba kChecker[2][2] = {{Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255}}, {Rgba{0, 0, 255, 255}, Rgba{255, 255, 255, 255}}};

// What texture filtering gives at the centre of pixel (x, y) of an 8 × 8 quad over the image.
std::array<double, 4> analytic(std::uint32_t x, std::uint32_t y, bool linear, bool clamp) {
  // Samples are taken at pixel centres: x = 3 gives u = 3.5 / 8 = 0.4375.
  const double u = (x + 0.5) / 8.0;
  const double v = (y + 0.5) / 8.0;
  std::array<double, 4> out{};
  if (!linear) {
    // For x = 3, u * 2 = 0.875 picks column 0; for x = 4, 1.125 picks column 1. u and v stay
    // between 0 and 1, so clamping and repeating give the same result and clamp is not consulted.
    const Rgba& texel = kChecker[static_cast<int>(v * 2)][static_cast<int>(u * 2)];
    for (int k = 0; k < 4; ++k) out[k] = texel[k];
    return out;
  }
  // The remainder of a negative number is negative in C++, hence the added 2: index -1 repeats to
  // ((-1) + 2) % 2 = 1, while clamping gives 0.
  const auto wrap = [&](int i) { return clamp ? std::clamp(i, 0, 1) : ((i % 2) + 2) % 2; };
  // Texel centres lie at half positions, hence the 0.5. At x = 0, tx = 0.125 - 0.5 = -0.375.
  const double tx = u * 2 - 0.5, ty = v * 2 - 0.5;
  // floor, not a plain cast: -0.375 must become -1 with fx = 0.625, whereas a cast would give 0
  // and a negative weight. Repeating then mixes 0.375 of column 1 with 0.625 of column 0; clamping
  // takes column 0 for both.
  const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
  const double fx = tx - x0, fy = ty - y0;
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      // The four weights add up to 1, so a uniform area keeps its colour.
      const double weight = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      const Rgba& texel = kChecker[wrap(y0 + dy)][wrap(x0 + dx)];
      for (int k = 0; k < 4; ++k) out[k] += weight * texel[k];
    }
  }
  return out;
}

TEST_F(MaterialTextureTest, ACheckerFilteredAsItsStateSays) {
  std::vector<std::uint8_t> bgra;
  for (const auto& row : kChecker) {
    // Swaps red and blue, since image_of takes blue first and kChecker is written red first.
    for (const Rgba& texel : row) bgra.insert(bgra.end(), {texel[2], texel[1], texel[0], texel[3]});
  }
  const auto checker = image_of("checker", 2, 2, bgra);
  struct Case {
    const char* what;
    std::uint8_t state;
    bool linear, clamp;
  };
  // The states differ in two ways: 1 against 2 in the low digit selects nearest or linear, and the
  // added 0x60 clamps instead of repeating.
  const Case cases[] = {
      {"nearest, clamped", 0x61, false, true},
      {"nearest, repeated", 0x01, false, false},
      {"linear, clamped", 0x62, true, true},
      {"linear, repeated", 0x02, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 2 × 2 image is magnified four times, so linear filtering shows blends between texels,
    // and the outer pixels show how the edge is addressed.
    const testkit::Image image = draw({.kind = BindingKind::Image, .sampler_state = c.state, .image = checker}, "slot_2d.frag");
    ASSERT_EQ(image.width, 8u);
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        const auto want = analytic(x, y, c.linear, c.clamp);
        const Rgba got = pixel(image, x, y);
        for (int k = 0; k < 4; ++k) {
          // Linear results may be off by one step of 255, as GPUs blend with limited precision.
          // Nearest copies a texel and must match exactly.
          if (c.linear) {
            EXPECT_NEAR(got[k], want[k], 1.0) << "pixel " << x << ", " << y << " channel " << k;
          } else {
            EXPECT_EQ(got[k], want[k]) << "pixel " << x << ", " << y << " channel " << k;
          }
        }
      }
    }
  }
}

TEST_F(MaterialTextureTest, SamplersAreMadeOncePerModeAndState) {
  const auto first = sampler(cache, *context, kSamplerFromState, 0x72);
  ASSERT_TRUE(first);
  // Equal handles mean the second call returned the cached sampler.
  EXPECT_EQ(sampler(cache, *context, kSamplerFromState, 0x72), first);
  EXPECT_NE(sampler(cache, *context, kSamplerFromState, 0x62), first);
  // A mode above 1 is the raw shadow sampler, but keyed as asked.
  EXPECT_TRUE(sampler(cache, *context, 5, 0x72));
  // The keys are the two states under kSamplerFromState and (5, 0x72); the repeated request added
  // none.
  EXPECT_EQ(cache.samplers.size(), 3u);
}

}  // namespace
}  // namespace render::material
