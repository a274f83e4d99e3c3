// The map's primary lights as the frame draws them: one record per light, in the map's order, with the spot
// cone's scale and bias worked out once and the light's attenuation image; lights that cannot be drawn stay
// in the list, off, so that light indices keep naming the same lights. Besides: the score by which spot
// lights compete for the frame's spot shadows.
//
//   renderer.lights = render::renderer::prepare_lights(world.primary_lights, image_of_definition);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/world.h"
#include "render/texture/texture.h"

namespace render::renderer {

using Vec3 = std::array<float, 3>;

inline constexpr std::uint8_t kOmniLight = 2;
inline constexpr std::uint8_t kSpotLight = 3;
inline constexpr std::uint8_t kLightOff = 2;
// The lowest state bit: the light may cast spot shadows.
inline constexpr std::uint8_t kCastsSpotShadows = 1;

struct LightRecord {
  texture::SharedTexture attenuation{};
  std::uint8_t sampler_state = 0;
  float cone_scale = 0;
  float cone_bias = 0;
  float exponent = 0;
  float attenuation_width = 0.0625f;
  float lookup_start = 0;
  Vec3 origin{};
  Vec3 direction{};
  Vec3 color{};
  float radius = 0;
  float cos_outer = 0;
  float cos_inner = 0;
  std::uint8_t kind = 0;
  std::uint8_t state = kLightOff;
};

// The image of a light definition, loaded; none when it has no image or the image does not load.
using ImageLoader = std::function<texture::SharedTexture(const assets::zone::GfxImage&)>;

// The definition is the first of `definitions` whose name equals the light's byte for byte.
LightRecord prepare_light(const assets::zone::WorldLight& light,
                          std::span<const std::shared_ptr<const assets::zone::LightDef>> definitions,
                          const ImageLoader& load_image);
std::vector<LightRecord> prepare_lights(std::span<const assets::zone::WorldLight> lights,
                                        std::span<const std::shared_ptr<const assets::zone::LightDef>> definitions,
                                        const ImageLoader& load_image);

// The light definition the dynamic lights attenuate by.
struct LightAttenuation {
  texture::SharedTexture image{};
  std::uint8_t sampler_state = 0;
  float width = 32.0f;
  std::uint32_t lookup_start = 0;
};
LightAttenuation dynamic_light_attenuation(std::span<const std::shared_ptr<const assets::zone::LightDef>> definitions,
                                           const ImageLoader& load_image);

struct SpotScore {
  float score = 0;
  std::uint8_t light = 0;
  bool operator==(const SpotScore&) const = default;
};
// None for a light that is off, not a spot or may not cast spot shadows.
std::optional<SpotScore> spot_light_score(std::span<const LightRecord> lights, const Vec3& eye, const Vec3& forward,
                                          std::uint8_t light);

}  // namespace render::renderer
