/*
 * Resolves a pixel shader's sampler registers in two stages. prepare_textures gathers the pass's
 * arguments by register, then walks the shader's own sampler list, so an argument for a register
 * the shader does not read gets no binding. The sample type chosen there goes into both the layout
 * slot and the binding, and bind_textures picks the sampler from it, which keeps group and layout
 * in agreement. Water must be prepared before it is drawn, because bind_textures looks it up in
 * the shared MaterialTextures and does not create it. Refused layouts, samplers and groups are
 * recorded in the context and returned as empty handles.
 */
#include "render/material/textures.h"

#include <algorithm>
#include <string>
#include <variant>

#include "util/ascii.h"

namespace render::material {
namespace {

using assets::zone::ShaderArgCodeSampler;
using assets::zone::ShaderArgNameHash;

// Values of ShaderArg::kind that prepare_textures acts on; an argument of another kind leaves its
// register to be decided by the sampler's name.
constexpr std::uint16_t kArgMaterialSampler = 2;
constexpr std::uint16_t kArgCodeSampler = 4;

// Code samplers whose textures are read unfiltered: the shadow maps and the float depth.
bool is_unfiltered(std::uint32_t code) {
  // The caller tests for comparison first, so a shadow map read with comparison becomes Depth and
  // this answer counts for plain reads.
  return code == static_cast<std::uint32_t>(CodeSampler::ShadowmapSun) ||
         code == static_cast<std::uint32_t>(CodeSampler::ShadowmapSpot) ||
         code == static_cast<std::uint32_t>(CodeSampler::FloatZ);
}

// What the pass's arguments say a register is.
struct SamplerEntry {
  BindingKind kind = BindingKind::Missing;
  std::uint8_t state = kDefaultSamplerState;
  std::uint32_t code = 0;
  std::shared_ptr<const assets::zone::GfxImage> image{};
  std::shared_ptr<const assets::zone::Water> water{};
};

// Finds the material's texture by name hash and loads or creates it on the way. A hash the
// material lacks gives the default sampler state, while a texture that is listed but unusable
// keeps its own state, which is then applied to the substitute. The material must have a texture
// list.
SamplerEntry material_sampler(MaterialTextures& cache, const gpu::GpuContext& context, texture::TextureCache& textures,
                              const assets::zone::Material& material, std::uint32_t hash) {
  const auto& defs = *material.textures;
  // The first definition wins when a hash is listed twice.
  const auto def = std::find_if(defs.begin(), defs.end(), [&](const auto& d) { return d.name_hash == hash; });
  if (def == defs.end()) return {};
  if (def->is_water()) {
    auto water = def->water();
    // Materials and passes that share a water record share one texture. A failed creation is not
    // remembered, so the next preparation tries again.
    if (water && !cache.water.contains(water.get())) {
      if (auto made = create_water_texture(context, water)) cache.water.emplace(water.get(), std::move(*made));
    }
    // Asking the cache again covers both a texture made just now and one made earlier; a null
    // record or a failed creation falls through to Missing.
    if (water && cache.water.contains(water.get())) {
      return {.kind = BindingKind::Water, .state = def->sampler_state, .water = std::move(water)};
    }
    return {.kind = BindingKind::Missing, .state = def->sampler_state};
  }
  auto image = def->image();
  if (!image) return {.kind = BindingKind::Missing, .state = def->sampler_state};
  // The result is ignored because this call only warms the cache. The binding stays an Image even
  // if loading fails, and bind_textures asks again at draw time.
  texture::load_image(textures, context, *image);
  return {.kind = BindingKind::Image, .state = def->sampler_state, .image = std::move(image)};
}

// The order of the tests matters: a cube sampler with "normal" in its name gets the normal colour,
// not the cube one. Under the usual 2c - 1 decoding, (128, 128, 255) is a normal of about (0, 0,
// 1). The name must already be lower case.
std::array<std::uint8_t, 4> substitute_colour(std::string_view lower_name, std::uint8_t dimension) {
  if (lower_name.find("normal") != std::string_view::npos) return {128, 128, 255, 255};
  if (dimension == sm3::kDimensionCube) return {60, 70, 80, 255};
  if (lower_name.find("modellighting") != std::string_view::npos) return {0, 0, 0, 255};
  if (lower_name.find("floatz") != std::string_view::npos) return {0, 0, 0, 255};
  return {255, 255, 255, 255};
}

texture::TextureKind kind_for(std::uint8_t dimension) {
  return dimension == sm3::kDimensionCube     ? texture::TextureKind::Cube
         : dimension == sm3::kDimensionVolume ? texture::TextureKind::Volume
                                              : texture::TextureKind::D2;
}

// Must map dimensions in step with kind_for: the layout is declared from this function, while
// bind_textures checks the texture's kind against the other.
gpuapi::TextureViewDimension view_dimension(std::uint8_t dimension) {
  return dimension == sm3::kDimensionCube     ? gpuapi::TextureViewDimension::Cube
         : dimension == sm3::kDimensionVolume ? gpuapi::TextureViewDimension::D3
                                              : gpuapi::TextureViewDimension::D2;
}

}  // namespace

PreparedTextures prepare_textures(MaterialTextures& cache, const gpu::GpuContext& context, texture::TextureCache& textures,
                                  const assets::zone::Material& material, std::span<const assets::zone::ShaderArg> args,
                                  const sm3::TranslatedShader& pixel_shader) {
  // A later argument for the same register replaces an earlier one.
  std::map<std::uint32_t, SamplerEntry> entries;
  for (const assets::zone::ShaderArg& arg : args) {
    if (arg.kind == kArgCodeSampler) {
      // The kind does not guarantee the payload, so a mismatch is skipped and an earlier entry for
      // the register stays.
      if (const auto* code = std::get_if<ShaderArgCodeSampler>(&arg.value)) {
        entries[arg.dest] = {.kind = BindingKind::CodeSampler, .code = code->sampler};
      }
    } else if (arg.kind == kArgMaterialSampler) {
      if (const auto* hash = std::get_if<ShaderArgNameHash>(&arg.value)) {
        // This runs even if the shader does not read the register or a later argument replaces the
        // entry, so such images are loaded too.
        entries[arg.dest] = material_sampler(cache, context, textures, material, hash->hash);
      }
    }
  }

  PreparedTextures prepared;
  std::vector<LayoutSlot> slots;
  // Nothing is sorted here: the ascending order of the bindings is the order of the shader's
  // sampler list.
  for (const auto& [reg, use] : pixel_shader.samplers) {
    // A register the constant table does not name goes on with an empty name, so its dimension
    // alone decides the substitute.
    const std::string_view name = sm3::sampler_name(pixel_shader.constants, reg).value_or(std::string_view());
    const std::string lower = util::to_lower(name);
    TextureBinding binding;
    binding.reg = reg;
    binding.dimension = use.dimension;
    binding.substitute = substitute_colour(lower, use.dimension);
    // An argument beats the name even when it resolved to Missing; the name is consulted only for
    // registers without an entry.
    if (const auto found = entries.find(reg); found != entries.end()) {
      const SamplerEntry& entry = found->second;
      binding.kind = entry.kind;
      binding.sampler_state = entry.state;
      binding.code_sampler = entry.code;
      binding.image = entry.image;
      binding.water = entry.water;
    } else if (const auto code = find_code_sampler(name)) {
      binding.kind = BindingKind::CodeSampler;
      binding.code_sampler = *code;
    }
    // Comparison comes first and applies whatever the kind. The sun shadow map read with
    // comparison is Depth; the spot shadow map read without it is Unfilterable.
    binding.sample_type = use.comparison ? SampleType::Depth
                          : binding.kind == BindingKind::CodeSampler && is_unfiltered(binding.code_sampler)
                              ? SampleType::Unfilterable
                              : SampleType::Filterable;
    // The slot carries just what shapes the layout, so materials with different images can share
    // one.
    slots.push_back({.reg = reg, .dimension = binding.dimension, .sample_type = binding.sample_type});
    prepared.bindings.push_back(std::move(binding));
  }
  prepared.layout = texture_layout(cache, context, slots);
  return prepared;
}

gpuapi::BindGroupLayout texture_layout(MaterialTextures& cache, const gpu::GpuContext& context,
                                       std::span<const LayoutSlot> slots) {
  // Slot order is part of the key: the same slots in another order make a second layout.
  if (const auto found = cache.layouts.find(slots); found != cache.layouts.end()) return found->second;
  gpuapi::BindGroupLayoutDescriptor descriptor;
  descriptor.label = "textures";
  for (const LayoutSlot& slot : slots) {
    const gpuapi::TextureSampleType sample = slot.sample_type == SampleType::Depth ? gpuapi::TextureSampleType::Depth
                                             : slot.sample_type == SampleType::Unfilterable
                                                 ? gpuapi::TextureSampleType::UnfilterableFloat
                                                 : gpuapi::TextureSampleType::Float;
    // Chosen from the same field as the texture's sample type, so the two entries of a slot always
    // match.
    const gpuapi::SamplerBindingType binding = slot.sample_type == SampleType::Depth ? gpuapi::SamplerBindingType::Comparison
                                               : slot.sample_type == SampleType::Unfilterable
                                                   ? gpuapi::SamplerBindingType::NonFiltering
                                                   : gpuapi::SamplerBindingType::Filtering;
    descriptor.entries.push_back({.binding = slot.reg,
                                  .visibility = gpuapi::ShaderStages::Fragment,
                                  .texture = gpuapi::TextureBindingLayout{.sample_type = sample,
                                                                          .view_dimension = view_dimension(slot.dimension)}});
    // Register 3 takes bindings 3 and 19. Registers must stay below 16, or a texture would land on
    // another register's sampler. bind_textures uses the same offset.
    descriptor.entries.push_back({.binding = slot.reg + 16,
                                  .visibility = gpuapi::ShaderStages::Fragment,
                                  .sampler = gpuapi::SamplerBindingLayout{.type = binding}});
  }
  auto layout = context.device.create_bind_group_layout(descriptor);
  if (!layout) {
    gpu::record_error(context, layout.error().message);
    return {};
  }
  // The key is an owned copy, since the span belongs to the caller. A refused layout never gets
  // here and is tried again on the next call.
  cache.layouts.emplace(std::vector<LayoutSlot>(slots.begin(), slots.end()), *layout);
  return *layout;
}

gpuapi::Sampler sampler(MaterialTextures& cache, const gpu::GpuContext& context, std::uint8_t mode, std::uint8_t state) {
  // The filter settings are not in the key, so samplers made before a change of cache.filter stay
  // in use until cache.samplers is cleared.
  const auto key = std::pair(mode, state);
  if (const auto found = cache.samplers.find(key); found != cache.samplers.end()) return found->second;
  auto made = context.device.create_sampler(sampler_descriptor(cache.filter, mode, state));
  if (!made) {
    gpu::record_error(context, made.error().message);
    return {};
  }
  cache.samplers.emplace(key, *made);
  return *made;
}

gpuapi::BindGroup bind_textures(MaterialTextures& cache, const gpu::GpuContext& context, texture::TextureCache& textures,
                                std::span<const TextureBinding> bindings, const gpuapi::BindGroupLayout& layout,
                                const CodeSamplerProvider& provider) {
  gpuapi::BindGroupDescriptor descriptor;
  descriptor.layout = layout;
  descriptor.entries.reserve(bindings.size() * 2);
  for (const TextureBinding& binding : bindings) {
    std::optional<std::pair<gpuapi::TextureView, texture::TextureKind>> bound;
    std::uint8_t mode = kSamplerFromState;
    std::uint8_t state = binding.sampler_state;
    switch (binding.kind) {
      case BindingKind::Image:
        if (binding.image) {
          if (const auto record = texture::load_image(textures, context, *binding.image)) bound.emplace(record->view, record->kind);
        }
        break;
      case BindingKind::Water:
        if (binding.water) {
          if (const auto found = cache.water.find(binding.water.get()); found != cache.water.end()) {
            bound.emplace(found->second.view, texture::TextureKind::D2);
          }
        }
        break;
      case BindingKind::CodeSampler:
        // An answer with an empty view counts as no answer. A real one brings its own mode and
        // state, replacing the binding's.
        if (const auto answer = provider.code_sampler(binding.code_sampler); answer && answer->view) {
          bound.emplace(answer->view, answer->kind);
          mode = answer->sampler_mode;
          state = answer->sampler_state;
        } else {
          state = kDefaultSamplerState;
        }
        break;
      case BindingKind::Missing: break;
    }
    const texture::TextureKind wanted = kind_for(binding.dimension);
    // A texture of the wrong kind is replaced as well as an absent one, because the layout has
    // fixed the view dimension: a 2D image in a cube slot becomes a solid cube.
    if (!bound || bound->second != wanted) {
      const auto substitute = texture::solid(textures, context, wanted, texture::rgba_word(binding.substitute));
      // One slot without even a substitute gives up the whole group, as a group must fill every
      // entry of its layout.
      if (!substitute) return {};
      bound.emplace(substitute->view, wanted);
    }
    // The layout declares unfilterable slots as non-filtering, so the raw sampler overrides
    // whatever mode the provider gave.
    const std::uint8_t sampler_mode = binding.sample_type == SampleType::Unfilterable ? kSamplerShadowRaw
                                      : binding.kind == BindingKind::CodeSampler       ? mode
                                                                                       : kSamplerFromState;
    gpuapi::Sampler bound_sampler = sampler(cache, context, sampler_mode, state);
    if (!bound_sampler) return {};
    descriptor.entries.push_back({.binding = binding.reg, .texture_view = std::move(bound->first)});
    descriptor.entries.push_back({.binding = binding.reg + 16, .sampler = std::move(bound_sampler)});
  }
  auto group = context.device.create_bind_group(descriptor);
  if (!group) {
    gpu::record_error(context, group.error().message);
    return {};
  }
  return std::move(*group);
}

void update_water(MaterialTextures& cache, const gpuapi::Queue& queue, float time) {
  // Textures not bound this frame advance too, since the cache keeps no record of use.
  for (auto& [record, water] : cache.water) update_water_texture(water, queue, time);
}

}  // namespace render::material
