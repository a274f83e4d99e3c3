// Samplers of material textures, and the textures the engine itself supplies. A material slot's one-byte
// sampler state chooses filter, mipmaps and clamping; the filter settings (anisotropy limits and a mip mode
// read from the client's texture-filter settings) override it. Code samplers are the engine's textures
// (shadow maps, the light-attenuation texture, the sky …), found by the sampler names of the shaders.
//
//   const auto descriptor = render::material::sampler_descriptor(filter, 0, 0x72);
//   const auto code = render::material::find_code_sampler("attenuationSampler");  // 15
//
// Only the client uses this module.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/gpuapi/gpuapi.h"

namespace render::material {

// Sampler-state byte: bits 0-2 filter (1 nearest; 2 linear; 3 and 4 linear with anisotropy 2 and 4; others
// linear), bits 3-4 mipmaps (0 none, 1 nearest, 2 and 3 linear), bits 5, 6, 7 clamp U, V, W (clear: repeat).
// 0x72 (linear, linear mipmaps, clamp U and V) stands in for a slot without a state of its own.
inline constexpr std::uint8_t kDefaultSamplerState = 0x72;

// Sampler modes: from the state byte, or the two shadow-map samplers (any mode above 1 is the raw one).
inline constexpr std::uint8_t kSamplerFromState = 0;
inline constexpr std::uint8_t kSamplerShadowCompare = 1;
inline constexpr std::uint8_t kSamplerShadowRaw = 2;

// Mip modes: 0 unchanged, 1 force trilinear, 2 force bilinear, 3 mipmaps off.
struct FilterSettings {
  std::uint16_t anisotropy_max = 16;
  std::uint16_t anisotropy_min = 1;
  std::uint8_t mip_mode = 0;
};

gpuapi::SamplerDescriptor sampler_descriptor(const FilterSettings& filter, std::uint8_t mode, std::uint8_t state);

// A decimal 0 to 3 (an optional "+"), or "unchanged", "force trilinear", "force bilinear", "Force MipMaps
// Off" in any letter case, around white space; none for anything else.
std::optional<std::uint8_t> parse_mip_mode(std::string_view text);

// The engine's textures, by number.
enum class CodeSampler : std::uint32_t {
  Black,
  White,
  IdentityNormalMap,
  ModelLighting,
  LightmapPrimary,
  LightmapSecondary,
  ShadowCookie,
  ShadowmapSun,
  ShadowmapSpot,
  Feedback,
  ResolvedPostSun,
  ResolvedScene,
  PostEffect0,
  PostEffect1,
  Sky,
  LightAttenuation,
  DynamicShadows,
  Outdoor,
  FloatZ,
  ProcessedFloatZ,
  RawFloatZ,
  CaseTexture,
  CinematicY,
  CinematicCr,
  CinematicCb,
  CinematicA,
  ReflectionProbe,
};

struct CodeSamplerRow {
  CodeSampler sampler;
  std::string_view name;
};

inline constexpr std::array kCodeSamplers = {
    CodeSamplerRow{CodeSampler::Black, "BLACK"},
    CodeSamplerRow{CodeSampler::White, "WHITE"},
    CodeSamplerRow{CodeSampler::IdentityNormalMap, "IDENTITY_NORMAL_MAP"},
    CodeSamplerRow{CodeSampler::ModelLighting, "MODEL_LIGHTING"},
    CodeSamplerRow{CodeSampler::LightmapPrimary, "LIGHTMAP_PRIMARY"},
    CodeSamplerRow{CodeSampler::LightmapSecondary, "LIGHTMAP_SECONDARY"},
    CodeSamplerRow{CodeSampler::ShadowCookie, "SHADOWCOOKIE"},
    CodeSamplerRow{CodeSampler::ShadowmapSun, "SHADOWMAP_SUN"},
    CodeSamplerRow{CodeSampler::ShadowmapSpot, "SHADOWMAP_SPOT"},
    CodeSamplerRow{CodeSampler::Feedback, "FEEDBACK"},
    CodeSamplerRow{CodeSampler::ResolvedPostSun, "RESOLVED_POST_SUN"},
    CodeSamplerRow{CodeSampler::ResolvedScene, "RESOLVED_SCENE"},
    CodeSamplerRow{CodeSampler::PostEffect0, "POST_EFFECT_0"},
    CodeSamplerRow{CodeSampler::PostEffect1, "POST_EFFECT_1"},
    CodeSamplerRow{CodeSampler::Sky, "SKY"},
    CodeSamplerRow{CodeSampler::LightAttenuation, "LIGHT_ATTENUATION"},
    CodeSamplerRow{CodeSampler::DynamicShadows, "DYNAMIC_SHADOWS"},
    CodeSamplerRow{CodeSampler::Outdoor, "OUTDOOR"},
    CodeSamplerRow{CodeSampler::FloatZ, "FLOATZ"},
    CodeSamplerRow{CodeSampler::ProcessedFloatZ, "PROCESSED_FLOATZ"},
    CodeSamplerRow{CodeSampler::RawFloatZ, "RAW_FLOATZ"},
    CodeSamplerRow{CodeSampler::CaseTexture, "CASE_TEXTURE"},
    CodeSamplerRow{CodeSampler::CinematicY, "CINEMATIC_Y"},
    CodeSamplerRow{CodeSampler::CinematicCr, "CINEMATIC_CR"},
    CodeSamplerRow{CodeSampler::CinematicCb, "CINEMATIC_CB"},
    CodeSamplerRow{CodeSampler::CinematicA, "CINEMATIC_A"},
    CodeSamplerRow{CodeSampler::ReflectionProbe, "REFLECTION_PROBE"},
};

constexpr bool code_samplers_follow_enum() {
  for (std::size_t i = 0; i < kCodeSamplers.size(); ++i) {
    if (static_cast<std::size_t>(kCodeSamplers[i].sampler) != i) return false;
  }
  return true;
}
static_assert(code_samplers_follow_enum(), "kCodeSamplers lists every CodeSampler once, in order");

// ASCII lower case, every "_" removed, then every occurrence of `word` removed.
std::string normalize_sampler_name(std::string_view name, std::string_view word);
// The code sampler a shader's sampler name stands for ("skyMapSampler" is the sky's), or none.
std::optional<std::uint32_t> find_code_sampler(std::string_view name);

}  // namespace render::material
