/*
 * Builds the draw lists for views other than the main camera's: sun cascades, spot shadows,
 * dynamic lights and cookies. Each builder describes its view in a ListRequest, with a kind,
 * constants block, target formats and eye, then hands it to world_draws and skinned_draws. World
 * draws go first because that call starts the list over while the skinned call appends; a list
 * without world draws is cleared by hand. Scratch vectors are refilled from one step to the next,
 * so a list must be built before its scratch is used again.
 */
#include "render/frame/shadow_lists.h"

#include <cmath>

#include "render/cull/cull.h"
#include "render/cull/sun.h"
#include "render/frame/filters.h"
#include "render/frame/views.h"
#include "render/renderer/view.h"

namespace render::renderer {

material::Target shadow_target_key(std::uint8_t shadow_mode) {
  // Mode 2 is the only one with a colour format; 0, 1 and any other value give a depth-only key.
  return {.color = shadow_mode == 2 ? std::optional(gpuapi::TextureFormat::R32Float) : std::nullopt,
          .depth = gpuapi::TextureFormat::Depth32Float,
          .samples = 1};
}

bool sun_cascade_views(Renderer& renderer, material::FrameConstants& main, const FrameScene& scene, float aspect,
                       const Vec3& sun_direction, std::span<const SkinnedSurface> skinned,
                       std::array<CascadeView, 2>& out, ListCounters& counters, ListScratch& scratch) {
  const auto& gfx = renderer.geometry.gfx_world;
  // This check comes before any write, so a false return leaves both the main block and the
  // cascades as they were.
  if (!gfx || !gfx->sun_light_def || !renderer.sun_shadow) return false;
  const auto basis = view_basis(scene.yaw, scene.pitch, scene.roll);
  // The half-width tangent comes from the horizontal angle and the vertical one follows from the
  // aspect, which must not be zero. With fov_x 1.6 and 16:9, tan_x is about 1.03 and tan_y about
  // 0.58.
  const float tan_x = std::tan(scene.fov_x / 2);
  const auto setup = sun::shadow_projection({.tan_x = tan_x,
                                             .tan_y = tan_x / aspect,
                                             .eye = scene.origin,
                                             .forward = basis.forward,
                                             .near_distance = effective_near(renderer.settings.znear),
                                             .sun = sun_direction,
                                             .world_mins = gfx->mins,
                                             .world_maxs = gfx->maxs});
  apply_sun_shadows(main, setup);
  const auto mode = renderer.settings.shadow_mode;
  ObjectLists& casters = scratch.casters;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& cascade = setup.cascades[i];
    // Filled before the request below takes its address, so the draws are built against this
    // cascade's finished constants.
    out[i].block = cascade_block(cascade, scene.origin, mode);
    auto& planes = scratch.planes;
    cull::frustum_planes(cascade.clip, planes);
    // Both cascades share one caster list, so its draws are recorded before the next pass refills
    // it.
    sun_cascade_casters(*gfx, planes, casters);
    const ListRequest request{.kind = ViewKind::Shadow,
                              .frame = &out[i].block,
                              .target = shadow_target_key(mode),
                              .view_origin = scene.origin};
    world_draws(out[i].draws, renderer, request, casters.surfaces, casters.static_models, counters);
    // Skinned surfaces are not tested against the cascade planes; the same span goes to both
    // cascades.
    skinned_draws(out[i].draws, renderer, request, skinned, renderer.models, false);
  }
  return true;
}

void spot_shadow_draws(std::vector<DrawRecord>& out, Renderer& renderer, const material::FrameConstants& block,
                       const ObjectLists& casters, std::span<const SkinnedSurface> skinned, const Vec3& eye,
                       ListCounters& counters) {
  // The caller has already chosen the casters, so nothing is culled here. The key follows the
  // current shadow mode and has to agree with the target the pass uses.
  const ListRequest request{.kind = ViewKind::Shadow,
                            .frame = &block,
                            .target = shadow_target_key(renderer.settings.shadow_mode),
                            .view_origin = eye};
  world_draws(out, renderer, request, casters.surfaces, casters.static_models, counters);
  skinned_draws(out, renderer, request, skinned, renderer.models, false);
}

void dynamic_light_lists(Renderer& renderer, const dlight::DynamicLight& light, const DynamicLightView& view,
                         const material::Target& scene_key, const Vec3& eye, const Mat4& view_model_projection,
                         std::span<const SkinnedSurface> skinned, LightLists& out, ListCounters& counters,
                         ListScratch& scratch) {
  const auto kind = light.kind == dlight::LightKind::Spot ? ViewKind::SpotLight : ViewKind::OmniLight;
  const ListRequest request{.kind = kind,
                            .shadow = view.spot_slot.has_value(),
                            .frame = &view.block,
                            .target = scene_key,
                            .view_origin = eye};
  world_draws(out.draws, renderer, request, view.receivers.surfaces, view.receivers.static_models, counters);
  std::vector<SkinnedSurface>& reached = scratch.reached;
  items_in_light(skinned, renderer.models, light, reached);
  skinned_draws(out.draws, renderer, request, reached, renderer.models, false);
  // Sorted only once world and skinned draws are both in, so the two kinds are ordered together.
  sort_light_draws(out.draws);
  // A copy, because the lit draws above use the view's own block with the scene projection. Kind,
  // shadow flag and target carry over unchanged in the copied request.
  auto view_model_block = view.block;
  view_model_block.projection = view_model_projection;
  ListRequest view_models = request;
  view_models.frame = &view_model_block;
  out.view_model_draws.clear();
  // Takes the full skinned span, not the reached subset, so view models are drawn without a test
  // against the light's reach.
  skinned_draws(out.view_model_draws, renderer, view_models, skinned, renderer.models, true);
}

void cookie_lists(Renderer& renderer, const CookieView& cookie, const material::FrameConstants& main,
                  const material::Target& scene_key, const Vec3& eye, std::span<const SkinnedSurface> skinned,
                  CookieLists& out, ListCounters& counters, ListScratch& scratch) {
  out.cell = cookie.cell;
  out.caster_block = shadow_view_template(cookie.cookie.view_projection, eye);
  // This and the later list of nearby surfaces are the same scratch vector. The caster draws must
  // be finished before the receivers' box query overwrites it.
  std::vector<SkinnedSurface>& own = scratch.reached;
  own.clear();
  for (const auto& item : skinned)
    if (item.model == cookie.model) own.push_back(item);
  const ListRequest build{.kind = ViewKind::CookieBuild,
                          .frame = &out.caster_block,
                          .target = {.color = gpuapi::TextureFormat::Rgba8Unorm,
                                     .depth = gpuapi::TextureFormat::Depth32Float,
                                     .samples = 1},
                          .view_origin = eye};
  out.casters.clear();
  skinned_draws(out.casters, renderer, build, own, renderer.models, false);

  // The copy must precede the atlas assignment, which it would otherwise overwrite. It takes the
  // main block as it stands now, so sun constants have to be written before this call to reach the
  // receivers.
  out.receiver_block = main;
  out.receiver_block.shadow_lookup = cookie.cookie.atlas;
  const ListRequest receive{.kind = ViewKind::CookieReceivers,
                            .frame = &out.receiver_block,
                            .target = scene_key,
                            .view_origin = eye};
  world_draws(out.receivers, renderer, receive, cookie.receivers.surfaces, cookie.receivers.static_models, counters);
  const float reach = 2 * cookie.cookie.radius;
  const auto& c = cookie.cookie.centre;
  std::vector<SkinnedSurface>& near = scratch.reached;
  // The box's upper corner is passed first, then the lower. A centre of (-500, 0, 40) with radius
  // 30 gives a reach of 60, so the corners are (-440, 60, 100) and (-560, -60, -20).
  items_in_box(skinned, renderer.models, cookie.model, {c[0] + reach, c[1] + reach, c[2] + reach},
               {c[0] - reach, c[1] - reach, c[2] - reach}, near);
  skinned_draws(out.receivers, renderer, receive, near, renderer.models, false);
  sort_light_draws(out.receivers);
}

}  // namespace render::renderer
