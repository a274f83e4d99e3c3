/*
 * Turns the map's raw light rows into records ready to draw, and rates spot lights against a
 * viewpoint. A light first passes a kind and radius check, then its row values are copied, its
 * cone terms are derived, and its definition is looked up for the attenuation image. Images come
 * through the caller's loader, so nothing here touches the GPU or keeps state between calls. The
 * scoring works on finished records, so it must run after preparation.
 */
#include "render/renderer/lights.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace render::renderer {
namespace {

// Where a primary light record keeps its values, as the light grid reads them too.
constexpr std::size_t kColorRow = 0;
constexpr std::size_t kDirectionRow = 3;
constexpr std::size_t kOriginRow = 6;
constexpr std::size_t kRadiusRow = 9;
constexpr std::size_t kCosOuterRow = 10;
constexpr std::size_t kCosInnerRow = 11;
// Floor for the gap between the cone cosines, which is a divisor: equal cosines give a scale of
// 10,000 instead of infinity.
constexpr float kMinConeWidth = 0.0001f;
constexpr float kAttenuationScale = 512.0f;
constexpr std::string_view kDynamicLightDefinition = "light_dynamic";

// The rows hold the bits of floats as integers, so they are reinterpreted; a numeric conversion
// would yield a different value.
float value_at(const assets::zone::WorldLight& light, std::size_t row) { return std::bit_cast<float>(light.values[row]); }
Vec3 vec_at(const assets::zone::WorldLight& light, std::size_t row) {
  return {value_at(light, row), value_at(light, row + 1), value_at(light, row + 2)};
}

std::shared_ptr<const assets::zone::LightDef> find_definition(
    std::span<const std::shared_ptr<const assets::zone::LightDef>> definitions, std::string_view name) {
  // Null entries and entries without a name are passed over before the name is read.
  for (const auto& definition : definitions)
    if (definition && definition->name && *definition->name == name) return definition;
  return nullptr;
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

LightRecord prepare_light(const assets::zone::WorldLight& light,
                          std::span<const std::shared_ptr<const assets::zone::LightDef>> definitions,
                          const ImageLoader& load_image) {
  const float radius = value_at(light, kRadiusRow);
  // Written as !(radius > 0) so that a NaN radius is refused too, which radius <= 0 would let
  // through.
  if ((light.kind != kOmniLight && light.kind != kSpotLight) || !(radius > 0)) return LightRecord{};
  LightRecord record;
  record.kind = light.kind;
  // The record's flag byte is the shadow-capable one; its third byte is the exponent.
  record.state = light.flag ? kCastsSpotShadows : 0;
  record.exponent = static_cast<float>(light.byte2);
  record.origin = vec_at(light, kOriginRow);
  record.direction = vec_at(light, kDirectionRow);
  record.color = vec_at(light, kColorRow);
  record.radius = radius;
  record.cos_outer = value_at(light, kCosOuterRow);
  record.cos_inner = value_at(light, kCosInnerRow);
  if (light.kind == kSpotLight) {
    // Scale × cosine + bias runs from 0 at the outer edge to 1 at the inner one: cosines 0.5 and
    // 0.9 give 2.5 and −1.25, so 0.5 maps to 0 and 0.9 to 1.
    record.cone_scale = 1.0f / std::max(record.cos_inner - record.cos_outer, kMinConeWidth);
    record.cone_bias = -record.cone_scale * record.cos_outer;
  }
  const auto definition = find_definition(definitions, light.name ? std::string_view(*light.name) : "");
  if (definition) {
    // Set before the image is tried, so it survives a failed load; an int_value of 256 gives 0.5.
    record.lookup_start = static_cast<float>(definition->int_value) / kAttenuationScale;
    if (definition->image) record.attenuation = load_image(*definition->image);
    // Without an image the record keeps sampler state 0 and width 0.0625, which is 32 / 512.
    if (record.attenuation) {
      record.sampler_state = definition->image_byte;
      record.attenuation_width = static_cast<float>(record.attenuation->width) / kAttenuationScale;
    }
  }
  return record;
}

std::vector<LightRecord> prepare_lights(std::span<const assets::zone::WorldLight> lights,
                                        std::span<const std::shared_ptr<const assets::zone::LightDef>> definitions,
                                        const ImageLoader& load_image) {
  std::vector<LightRecord> records;
  records.reserve(lights.size());
  for (const auto& light : lights) records.push_back(prepare_light(light, definitions, load_image));
  return records;
}

LightAttenuation dynamic_light_attenuation(std::span<const std::shared_ptr<const assets::zone::LightDef>> definitions,
                                           const ImageLoader& load_image) {
  LightAttenuation out;
  const auto definition = find_definition(definitions, kDynamicLightDefinition);
  if (!definition) return out;
  // Start and width stay undivided here, unlike in prepare_light: a width of 128 is kept as 128,
  // not 0.25.
  out.lookup_start = definition->int_value;
  if (definition->image) out.image = load_image(*definition->image);
  if (out.image) {
    out.sampler_state = definition->image_byte;
    out.width = static_cast<float>(out.image->width);
  }
  return out;
}

std::optional<SpotScore> spot_light_score(std::span<const LightRecord> lights, const Vec3& eye, const Vec3& forward,
                                          std::uint8_t light) {
  if (light >= lights.size()) return std::nullopt;
  const LightRecord& record = lights[light];
  if (record.state == kLightOff || record.kind != kSpotLight || (record.state & kCastsSpotShadows) == 0)
    return std::nullopt;
  Vec3 gap{};
  for (std::size_t k = 0; k < 3; ++k) {
    const float p = eye[k] + 64.0f * forward[k];
    // Measures from a point 64 units ahead of the eye to one an eighth of the radius behind the
    // light, 25 units for a radius of 200.
    const float q = record.origin[k] - 0.125f * record.radius * record.direction[k];
    gap[k] = q - p;
  }
  const float luminance = 0.2989f * record.color[0] + 0.587f * record.color[1] + 0.114f * record.color[2];
  // The added 1 keeps the score finite when both points coincide.
  return SpotScore{luminance * record.radius / (std::sqrt(dot(gap, gap)) + 1.0f), light};
}

}  // namespace render::renderer
