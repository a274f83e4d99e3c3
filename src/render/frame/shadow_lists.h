// The draw lists of the frame's other views. The sun's two shadow cascades: its set-up for the camera, written
// into the main view's block, then per cascade its block and the casters inside its volume (world surfaces
// flagged for the sun, the sun light's static models, every skinned surface of the models that are not view
// models), drawn for the sun shadow target. Then a spot shadow's casters, a dynamic light's lit lists and a
// cookie's caster and receiver lists.
//
//   if (render::renderer::sun_cascade_views(renderer, main, scene, aspect, sun, geometry.skinned, cascades)) ...
// Every builder call adds to the frame's `ListCounters`.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "render/frame/views.h"
#include "render/material/constants.h"
#include "render/renderer/draw_lists.h"
#include "render/renderer/renderer.h"

namespace render::renderer {

struct CascadeView {
  material::FrameConstants block{};
  std::vector<DrawRecord> draws{};
};

// What the list builders work in, kept by the frame for its storage.
struct ListScratch {
  ObjectLists casters{};
  std::vector<SkinnedSurface> reached{};
  std::vector<cull::Plane> planes{};
};

// The target the shadow views draw into for a shadow mode: a float colour map besides the depth in mode 2.
material::Target shadow_target_key(std::uint8_t shadow_mode);

// False (nothing changed) without a sun in the world or a sun shadow target; then the main block keeps its
// defaults for the sun's constants.
bool sun_cascade_views(Renderer& renderer, material::FrameConstants& main, const FrameScene& scene, float aspect,
                       const Vec3& sun_direction, std::span<const SkinnedSurface> skinned,
                       std::array<CascadeView, 2>& out, ListCounters& counters, ListScratch& scratch);

// The casters of a spot shadow view (world objects and skinned surfaces), drawn for the spot shadow target,
// into `out` (emptied first).
void spot_shadow_draws(std::vector<DrawRecord>& out, Renderer& renderer, const material::FrameConstants& block,
                       const ObjectLists& casters, std::span<const SkinnedSurface> skinned, const Vec3& eye,
                       ListCounters& counters);

struct LightLists {
  std::vector<DrawRecord> draws{};
  std::vector<DrawRecord> view_model_draws{};
};
// A dynamic light's lit lists: its receivers and the skinned surfaces it reaches, drawn with its block and
// sorted without the sky rule, then the view models' surfaces with the block under the view-model
// projection.
void dynamic_light_lists(Renderer& renderer, const dlight::DynamicLight& light, const DynamicLightView& view,
                         const material::Target& scene_key, const Vec3& eye, const Mat4& view_model_projection,
                         std::span<const SkinnedSurface> skinned, LightLists& out, ListCounters& counters,
                         ListScratch& scratch);

struct CookieLists {
  material::FrameConstants caster_block{};
  material::FrameConstants receiver_block{};  // the main block looking up the cookie's cell
  std::vector<DrawRecord> casters{};
  std::vector<DrawRecord> receivers{};
  std::uint32_t cell = 0;
};
// A cookie's lists: its model's skinned surfaces drawn into the atlas, and what lies within twice its radius
// (its own model left out) drawn receiving it.
void cookie_lists(Renderer& renderer, const CookieView& cookie, const material::FrameConstants& main,
                  const material::Target& scene_key, const Vec3& eye, std::span<const SkinnedSurface> skinned,
                  CookieLists& out, ListCounters& counters, ListScratch& scratch);

}  // namespace render::renderer
