/*
 * Checks how light rows become records, how definitions supply attenuation, and how spot lights
 * score. Each test builds its rows from a small spec whose defaults describe a shadow-casting
 * spot, so a case names just the fields it changes. Images come from loaders defined here, one of
 * which returns nothing, so no GPU device is needed.
 */
#include "render/renderer/lights.h"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

namespace {

using render::renderer::LightRecord;
using render::renderer::Vec3;

// The defaults give cone scale 1 / (0.9 − 0.5) = 2.5 and bias −2.5 × 0.5 = −1.25, the numbers the
// first case expects. Designated initialisers must follow the order of the fields, so moving a
// field can break the cases below.
struct LightValues {
  std::uint8_t kind = 3;
  bool shadows = true;
  std::uint8_t exponent = 2;
  Vec3 color{1, 1, 1};
  Vec3 direction{0, 0, -1};
  Vec3 origin{0, 0, 100};
  float radius = 200;
  float cos_outer = 0.5f;
  float cos_inner = 0.9f;
  const char* definition = "light_point";
};

// Writes the row layout with its own literal numbers, because the constants in lights.cpp are
// local to that file. A change of layout has to be made in both places.
assets::zone::WorldLight light_of(const LightValues& spec) {
  assets::zone::WorldLight light;
  light.kind = spec.kind;
  light.flag = spec.shadows;
  light.byte2 = spec.exponent;
  // Stores the float's bits, the inverse of the bit cast by which preparation reads them.
  const auto put = [&](std::size_t row, float v) { light.values[row] = std::bit_cast<std::uint32_t>(v); };
  for (std::size_t k = 0; k < 3; ++k) {
    put(k, spec.color[k]);
    put(3 + k, spec.direction[k]);
    put(6 + k, spec.origin[k]);
  }
  put(9, spec.radius);
  put(10, spec.cos_outer);
  put(11, spec.cos_inner);
  light.name = std::make_shared<const std::string>(spec.definition);
  return light;
}

// Acts as a loader whose load fails: it hands back a null texture for whatever image it gets.
const render::renderer::ImageLoader kNoImages = [](const assets::zone::GfxImage&) { return render::texture::SharedTexture{}; };

TEST(PrepareLight, ConesKindsAndRadii) {
  struct Case {
    const char* name;
    LightValues spec;
    std::uint8_t state;
    float cone_scale, cone_bias;
  };
  const Case cases[] = {
      {"a spot", {}, 1, 2.5f, -1.25f},
      {"equal cone cosines widen to 0.0001", {.cos_outer = 0.5f, .cos_inner = 0.5f}, 1, 10'000.0f, -5'000.0f},
      {"a spot that casts no spot shadows", {.shadows = false}, 0, 2.5f, -1.25f},
      {"an omni has no cone", {.kind = 2}, 1, 0, 0},
      {"kind 1 stays off", {.kind = 1}, 2, 0, 0},
      {"radius 0 stays off", {.radius = 0}, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LightRecord record = render::renderer::prepare_light(light_of(c.spec), {}, kNoImages);
    EXPECT_EQ(record.state, c.state);
    // Compared with a tolerance of a few units in the last place, since 0.9 − 0.5 is not exact in
    // float.
    EXPECT_FLOAT_EQ(record.cone_scale, c.cone_scale);
    EXPECT_FLOAT_EQ(record.cone_bias, c.cone_bias);
    // The specs of the off cases still carry an origin of 100 and, for kind 1, a radius of 200, so
    // zeros here show that nothing was copied from a refused light.
    if (c.state == 2) {
      EXPECT_EQ(record.radius, 0);
      EXPECT_EQ(record.origin, (Vec3{}));
    } else {
      EXPECT_EQ(record.exponent, 2);
      EXPECT_EQ(record.origin, (Vec3{0, 0, 100}));
    }
    // No definition: the attenuation falls back.
    EXPECT_EQ(record.attenuation_width, 0.0625f);
    EXPECT_EQ(record.lookup_start, 0);
  }
}

TEST(PrepareLight, DefinitionsByExactName) {
  auto definition = std::make_shared<assets::zone::LightDef>();
  definition->name = std::make_shared<const std::string>("light_point");
  definition->int_value = 256;
  definition->image = std::make_shared<const assets::zone::GfxImage>();
  definition->image_byte = 9;
  // Copies the definition and then replaces the copy's name pointer, so the original keeps its own
  // name. The copy stands first in the list: a match that ignored case would pick it and give a
  // lookup start of 7 / 512.
  auto other = std::make_shared<assets::zone::LightDef>(*definition);
  other->name = std::make_shared<const std::string>("LIGHT_POINT");
  other->int_value = 7;
  const std::vector<std::shared_ptr<const assets::zone::LightDef>> definitions{other, definition};

  auto image = std::make_shared<render::texture::TextureRecord>();
  image->width = 128;
  const render::renderer::ImageLoader loads = [&](const assets::zone::GfxImage&) { return image; };
  const auto record = render::renderer::prepare_light(light_of({}), definitions, loads);
  // 256 / 512 gives 0.5, and the image width gives 128 / 512 = 0.25.
  EXPECT_EQ(record.lookup_start, 0.5f);
  EXPECT_EQ(record.attenuation_width, 0.25f);
  EXPECT_EQ(record.sampler_state, 9);
  EXPECT_EQ(record.attenuation, image);

  // The image does not load: the definition's lookup start stays, the width falls back.
  const auto unloaded = render::renderer::prepare_light(light_of({}), definitions, kNoImages);
  EXPECT_EQ(unloaded.lookup_start, 0.5f);
  EXPECT_EQ(unloaded.attenuation_width, 0.0625f);
  EXPECT_EQ(unloaded.sampler_state, 0);

  // The second light is refused for its kind, yet it must still fill index 1.
  const auto lights = render::renderer::prepare_lights(std::vector{light_of({}), light_of({.kind = 1})}, definitions, loads);
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_EQ(lights[1].state, 2);
}

TEST(DynamicLightAttenuation, FallsBackWithoutTheDefinition) {
  const auto none = render::renderer::dynamic_light_attenuation({}, kNoImages);
  EXPECT_EQ(none.width, 32.0f);
  EXPECT_EQ(none.lookup_start, 0u);
  EXPECT_EQ(none.image, nullptr);

  // This definition has a name and no image, so the loader is not called; the start of 3 comes
  // through undivided while the width keeps its default.
  auto definition = std::make_shared<assets::zone::LightDef>();
  definition->name = std::make_shared<const std::string>("light_dynamic");
  definition->int_value = 3;
  const std::vector<std::shared_ptr<const assets::zone::LightDef>> definitions{definition};
  const auto without_image = render::renderer::dynamic_light_attenuation(definitions, kNoImages);
  EXPECT_EQ(without_image.width, 32.0f);
  EXPECT_EQ(without_image.lookup_start, 3u);
}

TEST(SpotLightScore, OnlyShadowCastingSpotsScore) {
  // Five lights, addressed by index below: a plain spot, one without shadows, an omni, one
  // switched off by its radius, and a red spot.
  const std::vector<LightRecord> lights = render::renderer::prepare_lights(
      std::vector{light_of({}), light_of({.shadows = false}), light_of({.kind = 2}), light_of({.radius = 0}),
                  light_of({.color = {1, 0, 0}, .origin = {64, 0, 25}})},
      {}, kNoImages);
  const Vec3 eye{0, 0, 0}, forward{1, 0, 0};
  // P = (64, 0, 0); Q = origin − 0.125 × 200 × (0, 0, −1) = origin + (0, 0, 25).
  const auto score = render::renderer::spot_light_score(lights, eye, forward, 0);
  ASSERT_TRUE(score);
  const float luminance = 0.2989f + 0.587f + 0.114f;
  // The gap is (−64, 0, 125), about 140.4 long, for a score near 1.41.
  const float gap = std::sqrt(64.0f * 64 + 125.0f * 125);
  EXPECT_FLOAT_EQ(score->score, luminance * 200 / (gap + 1));
  EXPECT_EQ(score->light, 0);
  EXPECT_FALSE(render::renderer::spot_light_score(lights, eye, forward, 1));
  EXPECT_FALSE(render::renderer::spot_light_score(lights, eye, forward, 2));
  EXPECT_FALSE(render::renderer::spot_light_score(lights, eye, forward, 3));
  // Index 9 is past the five lights, which must give no score rather than a read out of bounds.
  EXPECT_FALSE(render::renderer::spot_light_score(lights, eye, forward, 9));
  // Q of the last one sits 50 above P: red only.
  const auto red = render::renderer::spot_light_score(lights, eye, forward, 4);
  ASSERT_TRUE(red);
  EXPECT_FLOAT_EQ(red->score, 0.2989f * 200 / 51);
}

}  // namespace
