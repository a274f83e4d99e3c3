// The draw lists of a frame's passes: one record per draw, the order a list is drawn in, the technique
// preference of each kind of view, the levels of detail of static models, the reflection probe of a point,
// and the constant banks each draw reads, shared within one list between draws whose constants depend
// only on the view.
//
//   render::renderer::sort_draws(list);
//   const auto [vs, ps] = render::renderer::draw_constants(staging, prepared, frame, object, banks, light);
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "render/gpuapi/gpuapi.h"
#include "render/material/constants.h"
#include "render/material/material_cache.h"
#include "render/renderer/frame_geometry.h"
#include "render/renderer/lights.h"
#include "render/world/geometry/geometry.h"

namespace render::renderer {

enum class VertexSource : std::uint8_t { Geometry = 0, SkinnedVertices = 1 };

inline constexpr std::uint32_t kStaticModelOrder = 1u << 31;
inline constexpr std::uint32_t kSkinnedOrder = 1u << 30;

struct DrawRecord {
  VertexSource source = VertexSource::Geometry;
  std::uint64_t range_start = 0;
  std::uint64_t range_length = 0;
  std::uint8_t order_group = 0;
  std::uint8_t sort_key = 0;
  std::uint32_t order_key = 0;
  std::shared_ptr<const material::PreparedMaterial> prepared{};
  gpuapi::RenderPipeline pipeline{};
  gpuapi::BindGroup textures{};
  std::shared_ptr<const GeometryBuffers> geometry{};
  std::uint64_t vertex_offset = 0;
  std::uint32_t vs_bank = 0;
  std::uint32_t ps_bank = 0;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  std::int32_t base_vertex = 0;
  std::uint8_t is_sky = 0;
  std::uint32_t sequence = 0;  // the record's place before the last sort: its tie-break
};

// Sky first, then group, sort key, order key and the prepared material's serial; equal records keep their
// order. Short lists are sorted by insertion, longer ones by their keys and places, which allocates nothing.
void sort_draws(std::vector<DrawRecord>& draws);
// The same without the sky rule: a light's or a cookie's list.
void sort_light_draws(std::vector<DrawRecord>& draws);

// A material is sky when its name, leading commas dropped, holds "sky".
bool is_sky_material(std::string_view name);

enum class ViewKind : std::uint8_t {
  OmniLight = 0,
  SpotLight = 1,
  Scene = 2,
  Shadow = 3,
  FloatZ = 4,
  CookieBuild = 5,
  CookieReceivers = 6,
};

// What the scene view's list depends on besides the draw's light.
struct TechniqueChoice {
  bool fullbright = false;
  bool sun_shadows = false;
  bool lights_allowed = true;
  std::uint8_t shadow_mode = 1;
  std::uint8_t sun_light = 0;
};
// Technique slots most preferred first. `spot_shadow`: for a spot light view, the light casts a spot
// shadow; for the scene view, light `light` has a spot shadow entry this frame.
std::span<const std::size_t> technique_preference(ViewKind kind, const TechniqueChoice& choice,
                                                  std::span<const LightRecord> lights, std::uint8_t light,
                                                  bool spot_shadow);
// Camera region 3 draws only into the shadow, float-z and cookie build views.
bool draws_in_view(const assets::zone::Material& material, ViewKind kind);

// The static model's level of detail, none when it is culled by distance or past its last level.
std::optional<std::size_t> static_model_lod(const assets::zone::StaticModelDraw& model, const Vec3& view_origin,
                                            const LodFactors& factors);
// The block centre of the static model's lighting entry (handle = index + 1).
std::array<float, 2> static_model_lighting(std::uint32_t index, std::uint32_t lighting_rows);

// The reflection probe the world's node tree gives the point; 0 without one.
std::uint8_t reflection_probe_at(const assets::zone::GfxWorld& world, const Vec3& point);

// Bank offsets by (prepared material serial, light byte), per builder call. A call's few materials sit in
// one sorted vector whose storage the renderer keeps from call to call, so a steady frame allocates none.
class BankCache {
 public:
  using Key = std::pair<std::uint32_t, std::uint8_t>;
  using Banks = std::pair<std::uint32_t, std::uint32_t>;
  const Banks* find(const Key& key) const;
  void put(const Key& key, const Banks& banks);
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<Key, Banks>> entries_;
};
inline constexpr std::size_t kBankVectors = 16;

// Byte offsets of the draw's vertex and pixel constant banks in `staging` (16-byte vectors).
std::pair<std::uint32_t, std::uint32_t> draw_constants(std::vector<std::array<float, 4>>& staging,
                                                       const material::PreparedMaterial& prepared,
                                                       const material::FrameConstants& frame,
                                                       const material::ObjectConstants& object, BankCache& banks,
                                                       std::uint8_t light);

}  // namespace render::renderer
