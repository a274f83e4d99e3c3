/*
 * Turns the world, its lights and the settings into what the extra views of a frame need:
 * matrices, constant blocks and lists of surface and static model indexes. Light blocks start as
 * copies of the main view's block, so the main block must be complete, sun shadows included,
 * before they are built. World spots are chosen first, because the dynamic spots take the atlas
 * slots left after them. The receiver functions filter the visible lists by reach and then cut
 * them to the nearest. Output vectors are refilled on each call, and the fading spots live in
 * state the caller keeps between frames.
 */
#include "render/frame/views.h"

#include <algorithm>
#include <cmath>

#include "render/cull/order.h"
#include "render/frame/filters.h"
#include "render/renderer/view.h"
#include "util/check.h"

namespace render::renderer {
namespace {

// Gives the world-space radius: a model radius of 10 at scale 6 reaches 60. A draw without a model
// reaches 0, so the tests treat it as the point at its origin and do not drop it.
float model_reach(const assets::zone::StaticModelDraw& model) {
  return (model.model ? model.model->radius : 0.0f) * model.scale;
}

// Tests the cube around the sphere, which is slightly larger than the sphere itself, so a model
// near a plane is kept rather than lost.
bool cube_outside(std::span<const cull::Plane> planes, const Vec3& centre, float radius) {
  return box_outside(planes, {centre[0] - radius, centre[1] - radius, centre[2] - radius},
                     {centre[0] + radius, centre[1] + radius, centre[2] + radius});
}

// The comparisons are strict, so boxes that merely touch overlap: one ending at x = 20 meets one
// starting at x = 20.
bool boxes_overlap(const Vec3& a_lo, const Vec3& a_hi, const Vec3& b_lo, const Vec3& b_hi) {
  for (std::size_t axis = 0; axis < 3; ++axis)
    if (a_hi[axis] < b_lo[axis] || a_lo[axis] > b_hi[axis]) return false;
  return true;
}

}  // namespace

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t r = 0; r < 4; ++r) {
      float sum = 0;
      // Matrices are stored by column, element (row r, column c) at 4 * c + r. Column c of the
      // result is therefore a applied to column c of b.
      for (std::size_t k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = sum;
    }
  return out;
}

// Maps x to 0.5x + 0.5w and y to -0.125y + (0.25 * slot + 0.125)w. For slot 2 and w = 1, y = 1
// lands on 0.5 and y = -1 on 0.75. The offsets sit in the column that w multiplies, so the result
// still holds after a perspective divide.
Mat4 spot_atlas_lookup(std::size_t slot) {
  Mat4 m{};
  m[0] = 0.5f;
  // The minus sign turns y over: clip y grows upward while the slots are stacked with growing map
  // y.
  m[5] = -0.125f;
  m[10] = 1;
  m[12] = 0.5f;
  m[13] = static_cast<float>(slot) * 0.25f + 0.125f;
  m[15] = 1;
  return m;
}

Vec4 spot_shadow_parameters(std::uint8_t shadow_mode, float radius) {
  // In mode 2 the first term depends on the light's radius: 101 gives 202 / 100 = 2.02. Other
  // modes use fixed terms.
  if (shadow_mode == 2) return {2 * radius / (radius - 1), 0, 0, 0};
  return {0.125f, 2, 0, 0};
}

// Copies the main block and overwrites just the light's entries, so the rest of the main view's
// constants carry over. Without a spot entry the main block's shadow lookup stays in place too.
material::FrameConstants world_light_block(const material::FrameConstants& main, const LightRecord& light,
                                           const Vec3& eye, const SpotEntry* spot) {
  auto block = main;
  const auto& o = light.origin;
  // The position is relative to the eye. The fourth component is the inverse radius, so a radius
  // of 50 is stored as 0.02.
  block.code[0] = {o[0] - eye[0], o[1] - eye[1], o[2] - eye[2], 1 / light.radius};
  block.code[1] = block.code[2] = {light.color[0], light.color[1], light.color[2], 1};
  block.code[3] = {light.direction[0], light.direction[1], light.direction[2], 0};
  // The fourth component carries the shadow fade, and 0 stands for a light without a spot shadow.
  block.code[4] = {light.cone_scale, light.cone_bias, light.exponent, spot ? spot->fade : 0.0f};
  block.code[11] = {light.attenuation_width, 0, light.lookup_start, 0};
  if (spot) {
    block.shadow_lookup = spot->lookup;
    block.code[50] = kShadowPixelConstants;
  }
  return block;
}

// Fills the same entries as world_light_block, but derives the cone and attenuation terms here,
// since a dynamic light carries cosines instead of a ready scale and bias.
material::FrameConstants dynamic_light_block(const material::FrameConstants& main, const dlight::DynamicLight& light,
                                             const Vec3& eye, const LightAttenuation& attenuation) {
  auto block = main;
  const auto& o = light.origin;
  block.code[0] = {o[0] - eye[0], o[1] - eye[1], o[2] - eye[2], 1 / light.radius};
  block.code[1] = block.code[2] = {light.color[0], light.color[1], light.color[2], 1};
  if (light.kind == dlight::LightKind::Spot) {
    block.code[3] = {light.axis[0], light.axis[1], light.axis[2], 0};
    // Scale and bias make a ramp over the cosine: cos * scale + bias is 0 at the outer angle and 1
    // at the inner. With 0.9 and 0.8 they are 10 and -8. The floor of 0.0001 keeps equal angles
    // from dividing by zero and caps the scale at 10,000.
    const float scale = 1 / std::max(light.cos_inner - light.cos_outer, 0.0001f);
    block.code[4] = {scale, -light.cos_outer * scale, 1, 0};
  } else {
    block.code[3] = {0, 0, 0, 0};
    block.code[4] = {0, 0, 1, 0};
  }
  // The stored width counts only when there is an image; otherwise 32 is used, giving 32 / 512 =
  // 0.0625. The lookup start is taken either way.
  const float width = attenuation.image ? attenuation.width : 32.0f;
  block.code[11] = {width / 512, 0, static_cast<float>(attenuation.lookup_start) / 512, 0};
  return block;
}

// Call it on a finished dynamic_light_block, which leaves the last component of constant 4 at 0;
// building the block again would undo the shadow.
void add_spot_shadow(material::FrameConstants& block, const Mat4& view_projection, std::size_t slot) {
  block.shadow_lookup = multiply(spot_atlas_lookup(slot), view_projection);
  block.code[50] = kShadowPixelConstants;
  block.code[4][3] = 1;
}

// Has to run before light blocks are copied from main, because a copy made earlier does not pick
// up the change.
void apply_sun_shadows(material::FrameConstants& main, const sun::SunShadowSetup& setup) {
  main.shadow_lookup = setup.lookup;
  main.code[32] = setup.constant32();
  main.code[33] = setup.constant33();
}

// The shared template supplies everything except constant 9, which is set afterwards so that the
// template cannot overwrite it.
material::FrameConstants cascade_block(const sun::ShadowCascade& cascade, const Vec3& eye, std::uint8_t shadow_mode) {
  auto block = shadow_view_template(cascade.clip, eye);
  block.code[9] = shadow_mode == 2 ? cascade.colour_params() : cascade.depth_params();
  return block;
}

material::FrameConstants spot_shadow_block(const Mat4& view_projection, const Vec3& eye, std::uint8_t shadow_mode,
                                           float radius) {
  auto block = shadow_view_template(view_projection, eye);
  block.code[9] = spot_shadow_parameters(shadow_mode, radius);
  return block;
}

// Entries whose light is gone or off are erased first, with the range check ahead of the state
// lookup. The loop then overwrites or adds a block for each remaining light.
void world_light_blocks(const material::FrameConstants& main, std::span<const LightRecord> lights, const Vec3& eye,
                        const std::map<std::uint8_t, SpotEntry>& spots,
                        std::map<std::uint8_t, material::FrameConstants>& out) {
  // The lights are the same every frame: their entries are written over in place rather than made again.
  std::erase_if(out, [&](const auto& entry) { return entry.first >= lights.size() || lights[entry.first].state == kLightOff; });
  // The map's key is one byte, so the loop stops at 256; light 256 would otherwise wrap round and
  // replace the block of light 0.
  for (std::size_t j = 0; j < lights.size() && j < 256; ++j) {
    if (lights[j].state == kLightOff) continue;
    const auto index = static_cast<std::uint8_t>(j);
    const auto spot = spots.find(index);
    out[index] = world_light_block(main, lights[j], eye, spot == spots.end() ? nullptr : &spot->second);
  }
}

// For each plane it takes the corner furthest along the normal; if even that one is behind, the
// whole box is. Against the plane x >= 0, a box from -30 to -20 is outside, while one from -10 to
// 0 touches and is kept. A box that straddles several planes can be kept though it misses the
// volume, and with no planes nothing is outside.
bool box_outside(std::span<const cull::Plane> planes, const Vec3& lo, const Vec3& hi) {
  for (const auto& plane : planes) {
    Vec3 corner{};
    for (std::size_t axis = 0; axis < 3; ++axis) corner[axis] = plane[axis] >= 0 ? hi[axis] : lo[axis];
    if (plane[0] * corner[0] + plane[1] * corner[1] + plane[2] * corner[2] + plane[3] < 0) return true;
  }
  return false;
}

void sun_cascade_casters(const assets::zone::GfxWorld& world, std::span<const cull::Plane> planes, ObjectLists& out) {
  out.clear();
  const auto& vis = world.static_vis;
  for (std::uint32_t i = 0; i < vis.draw_surfaces.size(); ++i) {
    const auto& s = vis.draw_surfaces[i];
    if ((s.flags & 1) != 0 && !box_outside(planes, s.mins, s.maxs)) out.surfaces.push_back(i);
  }
  // A sun index without a light list leaves the surfaces found so far and adds no static models.
  if (world.sun_light_index >= world.light_index_lists.size()) return;
  for (const auto index : world.light_index_lists[world.sun_light_index].static_model_indexes) {
    if (index >= vis.static_model_draws.size()) continue;
    const auto& m = vis.static_model_draws[index];
    if (!cube_outside(planes, m.origin, model_reach(m))) out.static_models.push_back(index);
  }
}

// Unlike the sun's pass, surfaces come from the light's own list and their flags are not looked
// at. Indexes past the end of the world's arrays are skipped, and a light without lists leaves the
// output empty.
void spot_light_casters(const assets::zone::GfxWorld& world, std::uint8_t light, std::span<const cull::Plane> planes,
                        ObjectLists& out) {
  out.clear();
  if (light >= world.light_index_lists.size()) return;
  const auto& lists = world.light_index_lists[light];
  const auto& vis = world.static_vis;
  for (const auto index : lists.surface_indexes) {
    if (index >= vis.draw_surfaces.size()) continue;
    const auto& s = vis.draw_surfaces[index];
    if (!box_outside(planes, s.mins, s.maxs)) out.surfaces.push_back(index);
  }
  for (const auto index : lists.static_model_indexes) {
    if (index >= vis.static_model_draws.size()) continue;
    const auto& m = vis.static_model_draws[index];
    if (!cube_outside(planes, m.origin, model_reach(m))) out.static_models.push_back(index);
  }
}

void light_receivers(const assets::zone::GfxWorld& world, const dlight::DynamicLight& light,
                     std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                     ObjectLists& out) {
  out.clear();
  const auto& vis = world.static_vis;
  for (const auto i : surfaces)
    if (i < vis.draw_surfaces.size() && dlight::touches_box(light, vis.draw_surfaces[i].mins, vis.draw_surfaces[i].maxs))
      out.surfaces.push_back(i);
  for (const auto i : static_models) {
    if (i >= vis.static_model_draws.size()) continue;
    const auto& m = vis.static_model_draws[i];
    if (dlight::touches_sphere(light, m.origin, model_reach(m))) out.static_models.push_back(i);
  }
  // The cut to the nearest comes after the touch test, so objects the light misses cannot take
  // places from those it reaches.
  render::nearest_surface_casters(out.surfaces, vis.draw_surfaces, light.origin);
  render::nearest_model_casters(out.static_models, vis.static_model_draws, light.origin);
}

void cookie_receivers(const assets::zone::GfxWorld& world, const Vec3& centre, float radius,
                      std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                      ObjectLists& out) {
  out.clear();
  // The box is a cube with half side 2 * radius, so a radius of 10 around x = 0 spans -20 to 20.
  const float reach = 2 * radius;
  const Vec3 lo{centre[0] - reach, centre[1] - reach, centre[2] - reach};
  const Vec3 hi{centre[0] + reach, centre[1] + reach, centre[2] + reach};
  const auto& vis = world.static_vis;
  for (const auto i : surfaces)
    if (i < vis.draw_surfaces.size() && boxes_overlap(vis.draw_surfaces[i].mins, vis.draw_surfaces[i].maxs, lo, hi))
      out.surfaces.push_back(i);
  for (const auto i : static_models) {
    if (i >= vis.static_model_draws.size()) continue;
    const auto& m = vis.static_model_draws[i];
    const float r = model_reach(m);
    if (boxes_overlap({m.origin[0] - r, m.origin[1] - r, m.origin[2] - r}, {m.origin[0] + r, m.origin[1] + r, m.origin[2] + r},
                      lo, hi))
      out.static_models.push_back(i);
  }
  render::nearest_surface_casters(out.surfaces, vis.draw_surfaces, centre);
  render::nearest_model_casters(out.static_models, vis.static_model_draws, centre);
}

// Collects the lights the visible objects name, scores and sorts them, advances the fades, then
// builds a view for each chosen light that is on. Scoring drops lights for which spot_light_score
// returns nothing.
void choose_world_spots(SpotShadowState& state, const assets::zone::GfxWorld& world,
                        std::span<const LightRecord> lights, std::span<const std::uint32_t> surfaces,
                        std::span<const std::uint32_t> static_models, const SpotChoiceInputs& in,
                        std::vector<ChosenSpot>& out) {
  out.clear();
  const auto& vis = world.static_vis;
  // The set of lights the visible world names: a bit per light byte, listed in ascending order.
  std::array<bool, 256> named{};
  for (const auto i : static_models)
    if (i < vis.static_model_draws.size()) named[vis.static_model_draws[i].primary_light_index] = true;
  for (const auto i : surfaces)
    if (i < vis.draw_surfaces.size()) named[vis.draw_surfaces[i].primary_light_index] = true;
  state.light_set.clear();
  for (std::size_t light = 0; light < named.size(); ++light)
    if (named[light]) state.light_set.push_back(static_cast<std::uint8_t>(light));

  state.scored.clear();
  for (const auto light : state.light_set)
    if (const auto score = spot_light_score(lights, in.eye, in.forward, light)) state.scored.push_back(*score);
  // Highest score first, ties by the lower light: an insertion sort, stable, over at most 256 lights.
  const auto before = [](const SpotScore& a, const SpotScore& b) {
    const auto ka = render::total_order_key(a.score), kb = render::total_order_key(b.score);
    return ka != kb ? ka > kb : a.light < b.light;
  };
  for (std::size_t i = 1; i < state.scored.size(); ++i) {
    // The entry is lifted out, better-ranked slots stay, and worse ones move up by one until its
    // place is free. Scores 4, 2, 9 become 4, 4, 2 and then 9, 4, 2.
    const auto moving = state.scored[i];
    std::size_t j = i;
    for (; j > 0 && before(moving, state.scored[j - 1]); --j) state.scored[j] = state.scored[j - 1];
    state.scored[j] = moving;
  }
  state.candidates.clear();
  for (const auto& s : state.scored) state.candidates.push_back(s.light);

  // The fades compare this frame's candidates with the last frame's, so previous may be
  // overwritten only after this call.
  dlight::update_shadow_fades(state.chosen, state.candidates, state.previous, in.step, in.fade_time, in.limit);
  state.previous.assign(state.candidates.begin(), state.candidates.end());

  // The slot is the light's place in the fading set. Skipping an unlit one leaves a gap: if the
  // second of four is off, slots 0, 2 and 3 are used and the others do not move in the atlas.
  for (std::size_t slot = 0; slot < state.chosen.size() && slot < kSpotSlots; ++slot) {
    const auto& fade = state.chosen[slot];
    if (fade.light >= lights.size() || lights[fade.light].state == kLightOff) continue;
    const auto& light = lights[fade.light];
    ChosenSpot spot;
    spot.slot = static_cast<std::uint32_t>(slot);
    spot.light = static_cast<std::uint8_t>(fade.light);
    spot.view_projection = dlight::spot_view_projection(light.origin, light.direction, light.cos_outer, light.radius, 0);
    spot.entry = {multiply(spot_atlas_lookup(slot), spot.view_projection), fade.fade};
    out.push_back(spot);
  }
}

void plan_dynamic_lights(std::span<const dlight::DynamicLight> lights, const RenderSettings& settings,
                         const LightAttenuation& attenuation, const assets::zone::GfxWorld& world,
                         std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                         const DynamicLightInputs& in, std::vector<DynamicLightView>& out, PlanScratch& scratch) {
  ORVIK_CHECK(in.main != nullptr, "dynamic lights need the main view's block");
  // The views are written over in place, so their receiver lists keep their storage from frame to frame.
  std::size_t count = 0;
  if (!lights.empty() && settings.dynamic_light_limit != 0 && settings.fullbright == 0) {
    dlight::select(lights, in.eye, in.planes, settings.dynamic_light_limit, scratch.picked_lights);
    // Numbering goes on after the world spots: with two slots taken, the first dynamic spot gets 2
    // and the next 3.
    std::uint32_t spot_entries = in.spot_entries;
    for (const auto index : scratch.picked_lights) {
      const auto& light = lights[index];
      // The camera matrix works on positions relative to the eye, so the light's centre has to be
      // shifted before projecting it.
      const Vec3 centre{light.origin[0] - in.eye[0], light.origin[1] - in.eye[1], light.origin[2] - in.eye[2]};
      const auto rect = dlight::scissor_rect(in.camera_view_projection, centre, light.radius, in.width, in.height);
      // Leaving here, before a view or slot is taken, means a light off screen costs neither.
      if (!rect) continue;
      // Grows only once the views of earlier frames are used up. The reference is taken
      // afterwards, since growing may move the elements.
      if (count == out.size()) out.emplace_back();
      DynamicLightView& view = out[count++];
      view.light = index;
      view.rect = *rect;
      view.block = dynamic_light_block(*in.main, light, in.eye, attenuation);
      light_receivers(world, light, surfaces, static_models, view.receivers);
      // A reused view may still hold an earlier frame's slot and matrix, so both are reset before
      // the shadow conditions are tested.
      view.spot_slot.reset();
      view.view_projection = kIdentity;
      if (in.spot_target && settings.dynamic_spot_shadows != 0 && light.kind == dlight::LightKind::Spot &&
          spot_entries < kSpotSlots) {
        view.spot_slot = spot_entries++;
        view.view_projection =
            dlight::spot_view_projection(light.origin, light.axis, light.cos_outer, light.radius, light.apex_back);
        add_spot_shadow(view.block, view.view_projection, *view.spot_slot);
      }
    }
  }
  // Cuts off views left from a frame with more lights; when planning was skipped the count is 0
  // and the list ends up empty.
  out.resize(count);
}

bool cookies_wanted(const RenderSettings& settings, bool world_has_sun) {
  return settings.shadow_mode == 0 && settings.shadow_cookies != 0 && settings.cookie_count > 0 && world_has_sun;
}

void plan_cookies(std::span<const ModelDraw> models, const RenderSettings& settings, bool world_has_sun,
                  const Vec3& eye, const Vec3& sun_direction, const assets::zone::GfxWorld& world,
                  std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                  std::vector<CookieView>& out, PlanScratch& scratch) {
  // The views are written over in place, as the dynamic lights' are, so their receiver lists keep their
  // storage from frame to frame.
  if (!cookies_wanted(settings, world_has_sun)) {
    out.clear();
    return;
  }
  auto& candidates = scratch.cookie_candidates;
  cookie_candidates(0, models.size(), models, candidates);
  model_spheres(candidates, models, scratch.cookie_spheres);
  // A reference, so it shows what select writes into the scratch list on the next line.
  const auto& cookies = scratch.cookies;
  cookie::select(scratch.cookie_spheres, eye, sun_direction, settings.cookie_count, scratch.cookies);
  out.resize(cookies.size());
  for (std::size_t cell = 0; cell < cookies.size(); ++cell) {
    CookieView& view = out[cell];
    view.cookie = cookies[cell];
    // The selection saw only the spheres, so its candidate is a position in the candidate list,
    // and this turns it back into a model index. It relies on spheres and candidates being in the
    // same order.
    view.model = candidates[cookies[cell].candidate];
    view.cell = static_cast<std::uint32_t>(cell);
    cookie_receivers(world, view.cookie.centre, view.cookie.radius, surfaces, static_models, view.receivers);
  }
}

}  // namespace render::renderer
