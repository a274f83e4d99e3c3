// Texture binding of materials: what feeds each sampler register a translated pixel shader reads (texture at
// binding s of the texture group, its sampler at s + 16). Preparation decides once per prepared material
// what each register is: one of the material's images, an animated water texture, a texture the engine
// supplies (a code sampler), or nothing, with a substitute colour for that case. At draw time
// `bind_textures` turns these decisions into a bind group, asking the pass's code-sampler provider for the
// engine's textures; whatever cannot be fed is bound to a solid texture of its substitute colour.
//
// `MaterialTextures` is the texture half of the material cache: texture layouts, samplers and water
// textures, and the filter settings the samplers are made with.
//
//   auto prepared = render::material::prepare_textures(caches, context, textures, material, pass.args, pixel);
//   auto group = render::material::bind_textures(caches, context, textures, prepared.bindings, prepared.layout, pass_provider);
//   render::material::update_water(caches, context.queue, scene_seconds);  // once a frame
//
// Everything here runs on the thread that renders. Only the client uses this module.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "assets/zone/image.h"
#include "assets/zone/material.h"
#include "assets/zone/techset.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/material/sampler.h"
#include "render/texture/texture.h"
#include "render/texture/water.h"
#include "sm3/emit.h"

namespace render::material {

enum class BindingKind : std::uint8_t { Image = 0, Water = 1, CodeSampler = 2, Missing = 3 };
enum class SampleType : std::uint8_t { Filterable = 0, Depth = 1, Unfilterable = 2 };

// One sampler register of a prepared material.
struct TextureBinding {
  BindingKind kind = BindingKind::Missing;
  std::uint8_t sampler_state = kDefaultSamplerState;
  std::uint32_t code_sampler = 0;  // for CodeSampler
  // The source: the image (Image) or the water record (Water).
  std::shared_ptr<const assets::zone::GfxImage> image{};
  std::shared_ptr<const assets::zone::Water> water{};
  std::uint32_t reg = 0;
  std::array<std::uint8_t, 4> substitute{255, 255, 255, 255};
  std::uint8_t dimension = sm3::kDimension2d;  // sm3::kDimension2d, kDimensionCube or kDimensionVolume
  SampleType sample_type = SampleType::Filterable;
};

// One slot of a texture layout.
struct LayoutSlot {
  std::uint32_t reg = 0;
  std::uint8_t dimension = sm3::kDimension2d;
  SampleType sample_type = SampleType::Filterable;
  auto operator<=>(const LayoutSlot&) const = default;
};

// Orders layout keys, and finds a stored key by a span of slots without making a list of it.
struct LayoutKeyLess {
  using is_transparent = void;
  bool operator()(std::span<const LayoutSlot> a, std::span<const LayoutSlot> b) const {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end()) < 0;
  }
};

struct MaterialTextures {
  FilterSettings filter;
  std::map<std::vector<LayoutSlot>, gpuapi::BindGroupLayout, LayoutKeyLess> layouts;
  // By (mode, sampler state).
  std::map<std::pair<std::uint8_t, std::uint8_t>, gpuapi::Sampler> samplers;
  // By record identity; each entry keeps its record alive, so no two live records share a key.
  std::unordered_map<const assets::zone::Water*, WaterTexture> water;
};

// What a pass's code-sampler provider answers for an engine texture.
struct ProvidedTexture {
  gpuapi::TextureView view{};
  texture::TextureKind kind = texture::TextureKind::D2;
  std::uint8_t sampler_mode = kSamplerFromState;
  std::uint8_t sampler_state = kDefaultSamplerState;
};

// Supplied by the scene renderer for the pass being drawn.
class CodeSamplerProvider {
 public:
  virtual ~CodeSamplerProvider() = default;
  virtual std::optional<ProvidedTexture> code_sampler(std::uint32_t number) const = 0;
};

struct PreparedTextures {
  std::vector<TextureBinding> bindings{};  // by register, ascending
  gpuapi::BindGroupLayout layout{};
};

// The bindings of every sampler register the pixel shader reads, from the pass's arguments (kind 2: the
// material's texture of that name hash; kind 4: a code sampler) and the shader's sampler names. Images are
// requested from the texture cache now, so that they are loaded before the first draw; water slots get
// their water texture.
PreparedTextures prepare_textures(MaterialTextures& cache, const gpu::GpuContext& context, texture::TextureCache& textures,
                                  const assets::zone::Material& material, std::span<const assets::zone::ShaderArg> args,
                                  const sm3::TranslatedShader& pixel_shader);

// The layout of these slots, made once. A layout the GPU refuses is kept in the context's error list and
// comes back empty (not cached).
gpuapi::BindGroupLayout texture_layout(MaterialTextures& cache, const gpu::GpuContext& context,
                                       std::span<const LayoutSlot> slots);
// The sampler of this mode and state, made once with the cache's filter settings. Empty when refused, as
// above.
gpuapi::Sampler sampler(MaterialTextures& cache, const gpu::GpuContext& context, std::uint8_t mode, std::uint8_t state);
// The bind group of one draw. Empty when the GPU refuses it (kept in the context's error list).
gpuapi::BindGroup bind_textures(MaterialTextures& cache, const gpu::GpuContext& context, texture::TextureCache& textures,
                                std::span<const TextureBinding> bindings, const gpuapi::BindGroupLayout& layout,
                                const CodeSamplerProvider& provider);
// Advances every water texture of the cache to the time; once a frame.
void update_water(MaterialTextures& cache, const gpuapi::Queue& queue, float time);

}  // namespace render::material
