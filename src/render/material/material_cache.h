// Material preparation: a material of the zones, for one kind of draw, becomes a `PreparedMaterial` — the
// technique chosen for the draw, its first pass with both shaders translated to WGSL and compiled, its
// texture bindings, constant lists and vertex attributes, and the state word the pipelines are built from.
// The `MaterialCache` keeps what was made (failures too, as none, so a broken material is tried once per
// key) and the reason each failed material is not drawn.
//
//   auto cache = render::material::new_cache(context);
//   render::material::register_techsets(cache, zone_techsets);
//   auto prepared = render::material::prepare(cache, context, textures, material, {4, 0}, VertexKind::World,
//                                             false, true);
//   if (!prepared) return;   // its draws are skipped; cache.failures says why
//
// `prepare`, `translate_shader` and `register_techsets` need the cache to themselves (the thread that
// renders). Only the client uses this module.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "assets/zone/material.h"
#include "assets/zone/techset.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/material/constants.h"
#include "render/material/textures.h"
#include "render/texture/texture.h"
#include "sm3/emit.h"

namespace render::material {

// The vertex layout a draw supplies.
enum class VertexKind : std::uint8_t { World = 0, Model = 1, Screen = 2, Cloud = 3 };
// Stands for "a pixel shader" where a vertex kind is expected.
inline constexpr std::uint8_t kPixelStage = 255;

std::string_view vertex_kind_name(VertexKind kind);

struct ConstantValue {
  std::uint32_t reg = 0;
  std::array<float, 4> value{};
  bool operator==(const ConstantValue&) const = default;
};

struct CompiledShader {
  sm3::TranslatedShader shader;
  gpuapi::ShaderModule module;
};

// The pipeline key: a target's formats and sample count (0 builds as 1 but is a key of its own).
struct Target {
  std::optional<gpuapi::TextureFormat> color{};
  std::optional<gpuapi::TextureFormat> depth{};
  std::uint32_t samples = 1;
  auto operator<=>(const Target&) const = default;
};
// "color=rgba8unorm depth=depth32float samples=1", "none" for a format left out.
std::string target_text(const Target& target);

// Made once by preparation and shared; only its pipeline map changes, under its mutex.
struct PreparedMaterial {
  std::string name;
  std::vector<TextureBinding> textures;
  std::vector<gpuapi::VertexAttribute> attributes;
  std::vector<ConstantValue> vs_constants;
  std::vector<ConstantValue> ps_constants;
  std::vector<CodeConstantRef> vs_code_constants;
  std::vector<CodeConstantRef> ps_code_constants;
  std::shared_ptr<const CompiledShader> vertex_shader;
  std::shared_ptr<const CompiledShader> pixel_shader;
  gpuapi::BindGroupLayout texture_layout;
  std::size_t technique_slot = 0;
  std::uint64_t state_bits = 0;
  std::uint32_t serial = 0;
  std::uint16_t technique_flags = 0;
  VertexKind vertex_kind = VertexKind::World;
  // An empty pipeline marks a target whose build failed: its draws are skipped, nothing is rebuilt.
  mutable std::mutex pipeline_mutex;
  mutable std::map<Target, gpuapi::RenderPipeline> pipelines;
};

// Shared with the background pipeline builders; the per-frame render reads and resets it.
struct MaterialStats {
  std::atomic<std::uint64_t> late_pipelines{0};
  std::atomic<std::uint64_t> late_pipeline_us{0};
  std::atomic<std::uint64_t> preparations{0};
  std::atomic<std::uint64_t> preparation_us{0};
};

struct TranslationKey {
  const void* program = nullptr;  // the word list's address
  std::uint8_t alpha_func = sm3::kNoAlphaTest;
  std::uint32_t alpha_ref_bits = 0;  // 0 without an alpha test
  std::uint8_t vertex_kind = kPixelStage;
  bool hardware_shadow = false;
  std::uint32_t depth_offset_bits = 0;
  auto operator<=>(const TranslationKey&) const = default;
};

struct PreparedKey {
  const assets::zone::Material* material = nullptr;
  std::size_t slot = 0;
  VertexKind kind = VertexKind::World;
  bool hardware_shadow = false;
  auto operator<=>(const PreparedKey&) const = default;
};

// Background pipeline builders: requests on a channel, the pending ones by (serial, target) with whether a
// draw wants them. Dropping them closes the channel, drops what is queued and joins the threads.
struct PipelineBuilders;
struct PipelineBuildersDeleter {
  void operator()(PipelineBuilders* builders) const;
};

struct MaterialCache {
  // Keys hold the shader's word list by address; the entry keeps the shader alive, so no two live programs
  // share a key.
  std::map<TranslationKey, std::pair<std::shared_ptr<const assets::zone::Shader>, std::shared_ptr<const CompiledShader>>>
      shaders;
  MaterialTextures textures;
  // Each entry keeps its material alive, for the same reason.
  std::map<PreparedKey, std::pair<std::shared_ptr<const assets::zone::Material>, std::shared_ptr<const PreparedMaterial>>>
      prepared;
  gpuapi::BindGroupLayout vs_constants_layout;
  gpuapi::BindGroupLayout ps_constants_layout;
  std::map<std::string, std::shared_ptr<const assets::zone::TechniqueSet>, std::less<>> techsets;
  std::shared_ptr<MaterialStats> stats = std::make_shared<MaterialStats>();
  std::mutex late_work_mutex;
  std::vector<std::string> late_work;
  std::map<std::string, std::string, std::less<>> failures;
  std::uint32_t serial = 0;

  std::mutex deadline_mutex;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::atomic<std::uint64_t> deferred_count{0};
  std::mutex deferred_mutex;
  std::vector<std::pair<std::uint32_t, Target>> deferred;  // each once
  // Last, so that the builders are joined before anything they use goes.
  std::unique_ptr<PipelineBuilders, PipelineBuildersDeleter> builders;
};

// A cache with its two constant bank layouts and nothing prepared.
std::unique_ptr<MaterialCache> new_cache(const gpu::GpuContext& context);

void register_techsets(MaterialCache& cache, std::span<const std::shared_ptr<const assets::zone::TechniqueSet>> sets);

// The technique set a material draws with: its hardware-shadow namesake when asked for and registered, its
// own when it carries programs, else the registered set of its name, else its own when it has a technique.
std::shared_ptr<const assets::zone::TechniqueSet> resolve(const MaterialCache& cache,
                                                          const std::shared_ptr<const assets::zone::TechniqueSet>& set,
                                                          bool hardware_shadow);

// The slots holding a technique, ascending.
std::vector<std::size_t> technique_list(const assets::zone::TechniqueSet& set);
// Whether the list would hold any slot, and its first, without making it (asked every frame).
bool has_techniques(const assets::zone::TechniqueSet& set);
std::optional<std::size_t> first_technique(const assets::zone::TechniqueSet& set);

// The prepared material for the first usable slot of `wanted`, or none (logged and kept in the failures).
// `record` counts the preparation in the stats and the late-work lines (drawing, not warming up).
std::shared_ptr<const PreparedMaterial> prepare(MaterialCache& cache, const gpu::GpuContext& context,
                                                texture::TextureCache& textures,
                                                const std::shared_ptr<const assets::zone::Material>& material,
                                                std::span<const std::size_t> wanted, VertexKind kind,
                                                bool hardware_shadow, bool record);

// One translation a pass draws with: the program and the rest of its key.
struct ShaderJob {
  std::shared_ptr<const assets::zone::Shader> shader{};
  float alpha_ref = 0;
  std::uint8_t alpha_func = sm3::kNoAlphaTest;
  std::uint8_t vertex_kind = kPixelStage;
  bool hardware_shadow = false;
  float depth_offset = 0;
};
TranslationKey translation_key(const ShaderJob& job);

// The translations `prepare` would make now for the material and the list (each once, none listed in `out`
// already): nothing when it is prepared, unusable, or all its translations are kept.
void missing_translations(const MaterialCache& cache, const std::shared_ptr<const assets::zone::Material>& material,
                          std::span<const std::size_t> wanted, VertexKind kind, bool hardware_shadow,
                          std::vector<ShaderJob>& out);
// Translates and compiles without the cache, so any thread may; none when it does not translate or compile
// (logged). The cache's owner keeps the result with `keep_translation`.
std::shared_ptr<const CompiledShader> compile_shader(const gpu::GpuContext& context, const ShaderJob& job);
void keep_translation(MaterialCache& cache, const ShaderJob& job, std::shared_ptr<const CompiledShader> compiled);

// One program translated and compiled, once per key; none when it does not translate or compile.
// `vertex_kind` is a VertexKind's value, or kPixelStage.
std::shared_ptr<const CompiledShader> translate_shader(MaterialCache& cache, const gpu::GpuContext& context,
                                                       const std::shared_ptr<const assets::zone::Shader>& shader,
                                                       float alpha_ref, std::uint8_t alpha_func,
                                                       std::uint8_t vertex_kind, bool hardware_shadow,
                                                       float depth_offset);

// Sampler registers of a pixel shader that read a shadow map (compared, not sampled).
std::set<std::uint32_t> shadow_map_samplers(const sm3::TranslatedShader& shader);

}  // namespace render::material
