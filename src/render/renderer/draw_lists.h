// The builders and the executor of the scene passes' draw lists: visible world surfaces and static models
// become draw records with their technique, constant banks, pipeline and texture bind group (the renderer's
// code textures bound by their code-sampler numbers), and a list is recorded into a render pass with only
// the state changes it needs.
//
//   auto list = render::renderer::world_draws(renderer, {.kind = ViewKind::Scene, ...}, seen.surfaces, seen.static_models);
//   render::renderer::record_draws(pass, list, renderer, {.scene = true, .width = w, .height = h});
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "render/renderer/draws.h"
#include "render/renderer/renderer.h"

namespace render::renderer {

// The light index of the dynamic light passes: the "light_dynamic" attenuation.
inline constexpr std::uint16_t kDynamicLightAttenuation = 256;

gpuapi::BindGroup pass_texture_bind_group(Renderer& renderer, const material::PreparedMaterial& prepared,
                                          std::uint8_t lightmap, std::uint8_t probe, std::uint16_t light);

struct ListRequest {
  ViewKind kind = ViewKind::Scene;
  bool shadow = false;       // a dynamic spot light's pass: the light casts a spot shadow
  bool sun_shadows = false;  // the frame drew the sun's shadow views
  const material::FrameConstants* frame = nullptr;
  const std::map<std::uint8_t, material::FrameConstants>* light_frames = nullptr;
  material::Target target{};
  Vec3 view_origin{};
};
struct ListCounters {
  std::uint64_t static_models_drawn = 0;
  std::uint64_t skipped = 0;  // scene view: world surfaces whose material found no usable technique
  std::uint64_t brush_models_drawn = 0;  // scene view: placed brush models that gave a record
};

// Appends the surfaces of the placed brush model, each turned by the entry's angles and moved to its origin;
// none for a brush model the world lacks or one without surfaces.
void brush_surface_items(const BrushModelDraw& entry, const assets::zone::GfxWorld& world, std::vector<SurfaceItem>& out);

std::vector<DrawRecord> world_draws(Renderer& renderer, const ListRequest& request,
                                    std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                                    ListCounters& counters);
// The same into `out`, emptied first: a list the frame keeps reuses its storage.
void world_draws(std::vector<DrawRecord>& out, Renderer& renderer, const ListRequest& request,
                 std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                 ListCounters& counters);

// Appends a record per skinned surface of the models whose view-model flag equals `view_models` (not sorted:
// the caller sorts the combined list).
void skinned_draws(std::vector<DrawRecord>& out, Renderer& renderer, const ListRequest& request,
                   std::span<const SkinnedSurface> surfaces, std::span<const ModelDraw> models, bool view_models);

// The scene list's draws of the frame's dynamic meshes and clouds; returns the fade statistic (the sum of the
// drawn meshes' fade flags).
std::uint64_t dynamic_mesh_draws(std::vector<DrawRecord>& out, Renderer& renderer, const ListRequest& request,
                                 std::span<const DynamicDraw> draws, std::span<const DynamicMesh> meshes);

struct Viewport {
  bool scene = false;  // the scene pass: sky records draw at the far plane
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
void record_draws(gpuapi::RenderPass& pass, std::span<const DrawRecord> draws, const gpuapi::BindGroup& vs_constants,
                  const gpuapi::BindGroup& ps_constants, const gpuapi::Buffer& skinned_vertices, const Viewport& viewport);

}  // namespace render::renderer
