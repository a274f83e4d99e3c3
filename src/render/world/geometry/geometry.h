// A loaded render world made ready for the GPU: the world's vertex bytes and its indices (padded to an even
// count) in two buffers, the model lighting atlas (one entry per static model, sampled once; dynamic entries
// handed out afresh every frame) and its 3D texture "model lighting" (256 × rows × 4, Bgra8Unorm), the
// collision world that sun and lighting sight traces use, the sun's direction and colour, and a cache of
// model surface buffers filled on first use. Made on the thread that owns the GPU context.
//
//   auto geometry = render::upload_world_geometry(context, world);
//   render::reset_dynamic_lighting(*geometry);                        // each frame, before its models
//   auto entry = render::dynamic_lighting_entry(*geometry, origin, flag);
//   render::upload_dynamic_lighting(*geometry, context.queue);        // after the frame's last entry
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/lightgrid/lightgrid.h"
#include "render/world/sight.h"
#include "render/world/world.h"
#include "sim/cm/map.h"

namespace render {

// The renderer's visibility tester: a sight trace through the world's collision data.
class SightTester final : public lightgrid::VisibilityTest {
 public:
  explicit SightTester(std::shared_ptr<const SightService> sight) : sight_(std::move(sight)) {}
  bool is_blocked(const lightgrid::Vec3& from, const lightgrid::Vec3& to) const override {
    return sight_blocked(*sight_, from, to);
  }

 private:
  std::shared_ptr<const SightService> sight_;
};

struct GeometryBuffers {
  gpuapi::Buffer vertices;
  gpuapi::Buffer indices;
};

struct LightingTexture {
  gpuapi::Texture texture;
  gpuapi::TextureView view;
};

inline constexpr std::string_view kModelLightingLabel = "model lighting";
inline constexpr std::string_view kWorldVerticesLabel = "world vertices";
inline constexpr std::string_view kWorldIndicesLabel = "world indices";
inline constexpr std::uint32_t kDynamicLightingEntries = 1024;
// Towards the sun of a world without a sun light.
inline constexpr std::array<float, 3> kDefaultSunDirection{0.3094264f, 0.20628427f, 0.92827916f};

struct WorldGeometry {
  lightgrid::ModelLighting lighting;
  std::shared_ptr<const LightingTexture> lighting_texture;
  std::shared_ptr<const assets::zone::GfxWorld> gfx_world;
  std::shared_ptr<const GeometryBuffers> world_buffers;
  assets::zone::SharedArray<assets::zone::WorldLight> primary_lights;
  std::vector<lightgrid::PrimaryLight> lights;  // primary_lights as the lighting reads them
  // None without a clip map or when the clip map was refused; then no sight tests are made.
  std::shared_ptr<const sim::cm::CollisionWorld> sun_world;
  std::unique_ptr<const SightTester> sight_tester;
  std::array<float, 3> sun_direction{};
  std::array<float, 3> sun_color{};
  // Keyed by the model record's identity (kept alive by the entry) and the surface index.
  std::map<std::pair<const assets::zone::XModel*, std::size_t>,
           std::pair<std::shared_ptr<const assets::zone::XModel>, std::shared_ptr<const GeometryBuffers>>>
      surface_buffers;

  lightgrid::SampleContext sample_context() const { return {lights, sight_tester.get()}; }
};

// Fails with a buffer's creation error, or "too many lighting entries" for a world of more static models
// than the atlas can hold.
std::expected<WorldGeometry, std::string> upload_world_geometry(const gpu::GpuContext& context, const LoadedWorld& world);

// The surface's vertex and index buffers (labelled with the model's name, or "unnamed"), made on first use;
// none for a surface past the list or without vertices or indices, and none when a buffer cannot be made
// (the error goes to the context's record and the next request tries again).
std::shared_ptr<const GeometryBuffers> model_surface_buffers(WorldGeometry& geometry, const gpu::GpuContext& context,
                                                             const std::shared_ptr<const assets::zone::XModel>& model,
                                                             std::size_t surface);

// The world's materials (its material slots, then its surfaces' own references), then those of its static
// models; each once, in first-seen order.
std::vector<std::shared_ptr<const assets::zone::Material>> world_materials(const WorldGeometry& geometry);

struct LightingEntry {
  std::uint16_t handle = 0;
  std::uint8_t primary_light = 0;
  bool operator==(const LightingEntry&) const = default;
};

inline void reset_dynamic_lighting(WorldGeometry& geometry) { lightgrid::reset_dynamic_entries(geometry.lighting); }
// A dynamic entry sampled at the point, the flag choosing the below-the-grid fallback; none once the frame's
// entries are used up.
std::optional<LightingEntry> dynamic_lighting_entry(WorldGeometry& geometry, const lightgrid::Vec3& point,
                                                    std::uint8_t flag);
// The texture coordinates of a handle's block centre.
std::array<float, 2> lighting_coordinates(const lightgrid::ModelLighting& atlas, std::uint16_t handle);
// The texel rows [first, end) of each layer that hold this frame's dynamic entries: whole bands of four
// rows, from the band of the first dynamic entry to that of the last one taken; none when none was taken.
std::optional<std::pair<std::uint32_t, std::uint32_t>> dynamic_lighting_rows(const lightgrid::ModelLighting& atlas);
// Writes the rows of this frame's dynamic entries, in each of the four layers; nothing when none was taken.
void upload_dynamic_lighting(const WorldGeometry& geometry, const gpuapi::Queue& queue);

}  // namespace render
