// The scene renderer of one loaded map on one GPU device: the GPU objects every scene pass shares (constant
// banks and their bind groups, the shadow stand-ins, the counting indices, the buffers of CPU-built
// geometry), the material cache, the map's lights as drawn, the sun probe, and the lists and settings the
// client fills before each frame. Creation never fails: what the device refuses lands in the context's
// error list.
//
//   auto renderer = render::renderer::create(gpu, std::move(geometry), world, std::move(textures));
//   renderer.settings.sample_count = 4;
#pragma once

#include <cstdint>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <tuple>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "render/gpu/context.h"
#include "render/gpu/timing.h"
#include "render/gpuapi/gpuapi.h"
#include "render/lights/dlight.h"
#include "render/material/material_cache.h"
#include "render/material/pipeline.h"
#include "render/renderer/draws.h"
#include "render/renderer/frame.h"
#include "render/renderer/frame_geometry.h"
#include "render/renderer/lights.h"
#include "render/renderer/sun_probe.h"
#include "render/renderer/targets.h"
#include "render/renderer/translator.h"
#include "render/renderer/warm.h"
#include "render/skin/dynamic.h"
#include "render/texture/texture.h"
#include "render/world/geometry/geometry.h"
#include "render/world/world.h"

namespace render::renderer {

inline constexpr std::uint64_t kConstantBankVectors = 65'536;
inline constexpr std::uint64_t kConstantBankBytes = kConstantBankVectors * 16;
inline constexpr std::uint64_t kConstantWindowBytes = 4'096;
inline constexpr std::uint64_t kBoolConstantBytes = 32;
inline constexpr std::uint64_t kCountingIndexBytes = 65'536 * 2;
inline constexpr std::uint64_t kUnusedVertexBytes = 16;
inline constexpr std::uint64_t kSkinnedVertexBytes = 1'048'576;

struct BrushModelDraw {
  Vec3 origin{};
  Vec3 angles{};  // degrees
  std::uint16_t brush_model = 0;
};

// A world surface drawn with its own object transform.
struct SurfaceItem {
  std::uint32_t surface = 0;
  material::ObjectConstants object{};
};

// The frame's post textures a scene material may sample, made by their owner on first use. The frame sets
// one for the time it builds its draw lists; outside a frame there is none and those code textures are
// missing.
class PostTextures {
 public:
  virtual ~PostTextures() = default;
  virtual gpuapi::TextureView scene_copy() = 0;  // the copy of the scene the post-scene pass reads
  virtual gpuapi::TextureView float_z() = 0;     // the frame's float depth, or the far one without feathering
};

struct Renderer {
  std::shared_ptr<const gpu::GpuContext> gpu{};
  std::optional<gpu::timing::FrameTiming> timing{};
  sun_probe::SunProbe sun_probe{};
  sun_probe::SunFlareSettings sun_flare{};
  std::unique_ptr<material::MaterialCache> materials{};
  WorldGeometry geometry{};
  texture::TextureCache textures{};
  std::vector<std::array<float, 4>> constant_staging{};
  // The draw-list builders' bank cache, emptied by each call; kept for its storage.
  BankCache bank_scratch{};
  std::vector<SurfaceItem> brush_item_scratch{};
  std::vector<LightRecord> lights{};
  LightAttenuation light_attenuation{};
  std::vector<ModelDraw> models{};
  std::vector<DynamicMesh> dynamic_meshes{};
  std::vector<dlight::DynamicLight> dynamic_lights{};  // the client's, written every frame
  // The client's lights cast along segments (a laser's where it strikes), each a mesh of its light material
  // added over what the scene drew; written every frame and given back as they came.
  std::vector<DynamicMesh> post_lights{};
  std::vector<BrushModelDraw> brush_models{};
  std::vector<std::uint8_t> point_quads{};
  FrameGeometry frame_geometry{};  // its bytes are the frame's skinned vertices
  std::deque<WarmRequest> warm_queue{};
  // Queued materials whose shaders the translator is making: their draws wait for them rather than
  // translating in the frame.
  std::set<const assets::zone::Material*> awaiting_translation{};
  std::vector<std::shared_ptr<const assets::zone::Material>> model_materials{};
  std::vector<std::shared_ptr<const assets::zone::Material>> cloud_materials{};
  std::vector<std::shared_ptr<const assets::zone::Material>> mesh_materials{};
  RenderSettings settings{};
  std::optional<ShadowTarget> sun_shadow{};
  std::optional<ShadowTarget> spot_shadow{};
  gpuapi::Buffer constant_banks{};
  std::uint64_t constant_bank_vectors = kConstantBankVectors;
  gpuapi::Buffer bool_constants{};
  gpuapi::BindGroup vs_constants{};
  gpuapi::BindGroup ps_constants{};
  std::shared_ptr<const GeometryBuffers> dynamic_geometry{};  // "unused vertices" and "counting indices"
  gpuapi::Buffer skinned_vertices{};
  std::uint64_t skinned_vertex_bytes = kSkinnedVertexBytes;
  gpuapi::Texture shadow_depth_stand_in_texture{};
  gpuapi::TextureView shadow_depth_stand_in{};
  gpuapi::Texture shadow_stand_in_texture{};
  gpuapi::TextureView shadow_stand_in{};
  // The frame's shadow cookie atlas once a frame has made it: what draws sample as SHADOWCOOKIE.
  gpuapi::TextureView shadow_cookies{};
  PostTextures* post_textures = nullptr;
  // Light index → its spot shadow entry of the frame.
  std::map<std::uint8_t, std::uint32_t> spot_entries{};
  std::uint64_t textures_seen = 0;
  // (prepared material serial, light index, lightmap byte, probe byte) → texture bind group.
  std::map<std::tuple<std::uint32_t, std::uint16_t, std::uint8_t, std::uint8_t>, gpuapi::BindGroup> pass_bind_groups{};
  LodFactors lod_factors{};
  gpuapi::Extent3d target_size{};
  gpuapi::TextureFormat target_format = gpuapi::TextureFormat::Rgba8Unorm;
  SampleCache sample_cache{};
  std::uint8_t seen_zfeather = 1;
  std::uint8_t seen_outdoor = 1;
};

// The settings a new renderer starts with, the fog from the map's art settings.
RenderSettings default_settings(const art::ArtSettings& art);

Renderer create(std::shared_ptr<const gpu::GpuContext> gpu, WorldGeometry geometry, const LoadedWorld& world,
                texture::TextureCache textures);

// The sample count of the renderer's requested multisampling for a colour format.
std::uint32_t sample_count(Renderer& renderer, gpuapi::TextureFormat format);

// A full-screen triangle writing only alpha ("0.0" or "1.0"), drawn inside the scene pass without touching
// its depth. Empty when the device refuses it (the reason kept in the context's error list).
gpuapi::RenderPipeline alpha_fill_pipeline(const gpu::GpuContext& context, gpuapi::TextureFormat format,
                                           std::uint32_t samples, std::string_view alpha);
// The per-pass time history: after waiting for the GPU, or only what was collected so far.
std::vector<std::pair<std::uint64_t, double>> take_pass_timings(Renderer& renderer);
std::vector<std::pair<std::uint64_t, double>> drain_pass_timings(Renderer& renderer);
// Drops the material's images from the renderer's texture cache; they load again on their next use.
std::size_t forget_material_images(Renderer& renderer, const assets::zone::Material& material);
// Play starts here: the background builders run and the statistics count from zero.
void reset_material_stats(Renderer& renderer);

// ---- Pipeline warm-up ----------------------------------------------------------------------------------
using WarmJobs = std::vector<WarmJob>;

std::vector<std::uint8_t> warm_groups(const Renderer& renderer);
// The lit lists of the scene view for vertex kinds World and Model (an effect's meshes).
void warm_lit_lists(Renderer& renderer, const std::shared_ptr<const assets::zone::Material>& material,
                    const material::Target& target, bool hardware_shadow, WarmJobs& jobs);
void warm_group(Renderer& renderer, const std::shared_ptr<const assets::zone::Material>& material, std::uint8_t group,
                material::VertexKind kind, const material::Target& scene_key, const material::Target& float_z_key,
                bool hardware_shadow, WarmJobs& jobs);
// Every job the loaded map can ask for; empties the queue.
WarmJobs collect_warm_jobs(Renderer& renderer, gpuapi::TextureFormat surface_format);
// Builds them all on worker threads and returns their number; `progress` gets (done, total).
std::size_t warm_pipelines(Renderer& renderer, gpuapi::TextureFormat surface_format,
                           const std::function<void(std::size_t, std::size_t)>& progress);
std::size_t warm_all_pipelines(Renderer& renderer, gpuapi::TextureFormat surface_format);
// Works the queue within the budget, the builds handed to the background builders, or made here while
// none run; returns what is left.
std::size_t warm_queued_pipelines(Renderer& renderer, gpuapi::TextureFormat surface_format,
                                  std::chrono::nanoseconds budget, const platform::Clock& clock);
// The translations the queue's requests up to its first stop would make, each once, none already kept; with
// `materials`, the materials they are for.
void queued_translations(Renderer& renderer, gpuapi::TextureFormat surface_format, std::vector<material::ShaderJob>& out,
                         std::set<const assets::zone::Material*>* materials = nullptr);
// The queue worked as `warm_queued_pipelines` does once the translator has made every translation it needs;
// until then the call hands them over (or keeps what came back) and works nothing, so that the calling frame
// waits on no translation, and the materials they are for wait in `awaiting_translation`. Returns what is
// left in the queue.
std::size_t warm_queued_pipelines_ahead(Renderer& renderer, ShaderTranslator& translator,
                                        gpuapi::TextureFormat surface_format, std::chrono::nanoseconds budget,
                                        const platform::Clock& clock);

}  // namespace render::renderer
