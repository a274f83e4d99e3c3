// Explosions that draw and end, impacts that leave marks, debris that falls and rests, a grenade's blast.
#include <algorithm>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "client/decal/decal.h"
#include "client/effects/event_effects.h"
#include "client/fx_selftest/detail/checks.h"
#include "client/fx_selftest/fx_probe.h"

namespace fx_selftest::detail {
namespace {

constexpr std::string_view kExplosion = "explosions/grenadeexp_dirt_1";
constexpr std::string_view kDebris = "explosions/grenadeexp_wood";
constexpr std::string_view kFrag = "frag_grenade_mp";
constexpr int kExplosionFrames = 1800;  // 90 s
constexpr int kImpactFrames = 20;
constexpr int kImpactSurfaces = 24;
constexpr int kDebrisFrames = 160;
constexpr int kRestFrames = 10;  // half a second
// Looking down at the floor, positive up.
constexpr float kDownPitch = -1.2f;

// The cross product's length is twice the area, so 40 means a triangle of 20 square units.
constexpr float kLeastModelTriangle = 40;  // the length of its edges' cross product
// The least z of a unit normal: acos(0.95) allows a tilt of about 18 degrees from straight up.
constexpr float kUpward = 0.95f;
// Half the edge of the box from which world triangles are gathered. It is larger than kMarkReach,
// and the clipping then decides what really lies under the mark.
constexpr float kWorldGather = 24;
constexpr float kMarkReach = 4;
// The cosine of the largest angle between triangle and mark normals, here 60 degrees.
constexpr float kFacing = 0.5f;
// Bounds the work: a candidate may cost a new state and 20 frames for each surface.
constexpr int kMostCandidates = 30;

fx::Vec3 around(const fx::Vec3& p, float d) { return {p[0] + d, p[1] + d, p[2] + d}; }

// Whether a test mark of the normal at the point would land on world geometry: a drawn world triangle
// facing the mark keeps a piece inside the mark's ±kMarkReach box.
bool world_takes_mark(const assets::zone::GfxWorld& world, const fx::Vec3& at, const fx::Vec3& normal) {
  const decal::Frame frame = decal::decal_frame(normal, {});
  const fx::Vec3 mins = around(at, -kWorldGather), maxs = around(at, kWorldGather);
  std::vector<decal::Corners> triangles;
  decal::world_triangles(world, mins, maxs, 0, triangles);
  for (const decal::Corners& c : triangles) {
    // The corners run clockwise seen from the front, so this order of factors makes the normal
    // point out of the front.
    const fx::Vec3 face = fx::cross(c[2] - c[0], c[1] - c[0]);
    const float length = fx::length(face);
    // The first test drops triangles without area, and NaN as well, before the division by length.
    if (!(length > 0) || fx::dot(face, normal) / length < kFacing) continue;
    std::vector<fx::Vec3> piece(c.begin(), c.end());
    // Two clips per axis cut the triangle to a slab around the mark. With a centre of 10 the first
    // keeps what lies up to 14 and the second, with the axis and limit negated, what lies from 6
    // on.
    for (const fx::Vec3& axis : {frame.n, frame.t, frame.s}) {
      const float centre = fx::dot(axis, at);
      piece = decal::clip_polygon(piece, axis, centre + kMarkReach);
      piece = decal::clip_polygon(piece, -axis, -(centre - kMarkReach));
    }
    // Fewer than three corners means that the clipping left no area.
    if (piece.size() >= 3) return true;
  }
  return false;
}

}  // namespace

// Looks for a bullet mark that can only have landed on a static model. It tries the middles of
// large, nearly level model triangles where the world itself would not take a mark, and fires
// impacts of the given surfaces at them until a decal batch is drawn or 30 places have been tried.
void check_static_model_mark(const Run& run, std::span<const std::uint8_t> decal_surfaces) {
  const assets::zone::GfxWorld& world = *run.render_world;
  const effects::WeaponResolver weapons = resolve_to(run.weapon);
  const auto& vis = world.static_vis;
  // Entry i and draw i describe the same model, so the loop stops at the shorter of the two
  // arrays.
  const std::size_t models = std::min(vis.static_model_entries.size(), vis.static_model_draws.size());
  int candidates = 0;
  std::optional<std::uint8_t> landed;
  std::vector<decal::Corners> triangles;
  for (std::size_t i = 0; i < models && !landed && candidates < kMostCandidates; ++i) {
    if (!vis.static_model_draws[i].model) continue;
    const auto [mins, maxs] = decal::static_model_box(vis.static_model_entries[i]);
    triangles.clear();
    decal::gather_model_triangles(world, mins, maxs, 0, triangles);
    for (const decal::Corners& t : triangles) {
      // The gathered corners run clockwise seen from the front: the front's normal is (t2 - t0) × (t1 - t0).
      const fx::Vec3 cross = fx::cross(t[2] - t[0], t[1] - t[0]);
      const float length = fx::length(cross);
      // Written as a negated comparison so that a NaN length is skipped too; the normal test below
      // does the same.
      if (!(length >= kLeastModelTriangle)) continue;
      const fx::Vec3 normal = cross * (1 / length);
      if (!(normal[2] >= kUpward)) continue;
      const fx::Vec3 at = (t[0] + t[1] + t[2]) * (1.0f / 3);
      // A decal drawn here could lie on the world, which would prove nothing about the model.
      if (world_takes_mark(world, at, normal)) continue;
      ++candidates;
      for (const std::uint8_t surface : decal_surfaces) {
        // A new state for each surface keeps a decal of the previous impact from being counted for
        // this one.
        effects::ClientEffects state = new_state(run);
        effects::handle_event(state,
                              events::BulletImpact{.entity = 3,
                                                   .hit = {.position = at, .forward = normal, .parameter = surface,
                                                           .weapon = kEventWeapon},
                                                   .source = events::kSelfTestImpact},
                              weapons);
        effects::EffectDraws draws;
        for (int k = 1; k <= kImpactFrames && !landed; ++k) {
          step(run, state, k * kFrameMs, {at[0], at[1], at[2] + kBlastHeight}, 0, kDownPitch, draws);
          if (draws.counts.decal_batches > 0) landed = surface;
        }
        // Leaves the surface loop. The test after it leaves the triangle loop, and the outer
        // loop's condition then ends the search.
        if (landed) break;
      }
      if (landed || candidates >= kMostCandidates) break;
    }
  }
  run.metric("static_model_mark_candidates") = candidates;
  // Null when no mark landed, since 0 would read as a surface number.
  run.metric("static_model_mark_surface") = landed ? nlohmann::json(*landed) : nlohmann::json();
  if (!landed) {
    run.fail(fmt::format("no bullet mark landed on a static model ({} places tried); the map has none to try if 0",
                         candidates));
  }
}

// Plays one explosion over its whole life: a sprite must be drawn in at least one frame, and after
// the last frame both sprites and elements must be gone.
void check_explosion(const Run& run) {
  effects::ClientEffects state = new_state(run);
  const fx::Vec3& blast = run.spot.blast;
  play_effect(state, kExplosion, blast, 0, 0);
  if (!state.missing_names.empty()) {
    run.fail(fmt::format("effect {} is missing: {}", kExplosion, name_set_form(state.missing_names)));
  }
  effects::EffectDraws draws;
  std::uint64_t most = 0;
  for (int k = 1; k <= kExplosionFrames; ++k) {
    step(run, state, k * kFrameMs, blast, 0, 0, draws);
    most = std::max(most, draws.counts.sprites);
  }
  run.metric("explosion_quads_max") = most;
  if (most == 0) run.fail("the explosion never drew a sprite");
  // The counts are those of the last frame. Live elements are tested separately, because an
  // element can remain without drawing a sprite.
  const std::uint64_t left = draws.counts.sprites, elements = state.system.live_elements;
  if (left != 0 || elements != 0) {
    run.fail(fmt::format("the explosion had not ended after 90 s: {} sprites, {} elements", left, elements));
  }
}

// Fires one impact per surface number, 0 to 23, at the floor and returns the numbers that left a
// decal, in rising order and in the form check_static_model_mark takes. One capable surface is
// enough to pass; with none the result is empty and the run has failed.
std::vector<std::uint8_t> check_impact_decals(const Run& run) {
  const effects::WeaponResolver weapons = resolve_to(run.weapon);
  std::vector<std::uint64_t> decals(kImpactSurfaces, 0);
  for (int surface = 0; surface < kImpactSurfaces; ++surface) {
    effects::ClientEffects state = new_state(run);
    events::BulletImpact impact{.entity = 3,
                                .hit = {.position = run.spot.floor,
                                        .forward = run.spot.normal,
                                        .parameter = static_cast<std::uint8_t>(surface),
                                        .weapon = kEventWeapon},
                                .source = events::kSelfTestImpact};
    effects::handle_event(state, impact, weapons);
    effects::EffectDraws draws;
    for (int k = 1; k <= kImpactFrames; ++k) {
      step(run, state, k * kFrameMs, run.spot.blast, 0, kDownPitch, draws);
      // Keeps the largest count of the 20 frames, so a decal that shows up late or goes away again
      // still counts.
      decals[surface] = std::max(decals[surface], draws.counts.decal_batches);
    }
  }
  std::vector<std::uint8_t> capable;
  for (int surface = 0; surface < kImpactSurfaces; ++surface) {
    if (decals[surface] != 0) capable.push_back(static_cast<std::uint8_t>(surface));
  }
  run.metric("surfaces_with_a_decal") = capable.size();
  if (capable.empty()) {
    run.fail("no surface type's impact left a decal on the floor: " + count_list_form(decals));
  }
  return capable;
}

// Throws debris over a wide floor and follows the drawn models until they rest. A text comes back
// only when there is no floor to test on. Failures of the debris itself go to run.fail and still
// return nullopt, so nullopt does not mean that the check passed.
std::optional<std::string> check_debris(const Run& run) {
  const std::optional<fx::Vec3> floor = find_wide_floor(run.entity_world, *run.render_world);
  if (!floor) return "no wide floor found to throw debris on";
  const float h = (*floor)[2];
  const fx::Vec3 origin{(*floor)[0], (*floor)[1], h + kBlastHeight};
  effects::ClientEffects state = new_state(run);
  play_effect(state, kDebris, origin, 0, std::numbers::pi_v<float> / 2);
  if (!state.missing_names.empty()) {
    run.fail(fmt::format("effect {} is missing: {}", kDebris, name_set_form(state.missing_names)));
  }
  std::vector<std::vector<fx::Vec3>> frames;
  effects::EffectDraws draws;
  std::size_t most = 0;
  for (int k = 1; k <= kDebrisFrames; ++k) {
    step(run, state, k * kFrameMs, origin, 0, 0, draws);
    // A frame without models keeps an empty list, so that an index into frames stays a frame
    // number.
    std::vector<fx::Vec3>& positions = frames.emplace_back();
    for (const auto& model : draws.models) positions.push_back(model.origin);
    most = std::max(most, positions.size());
  }
  run.metric("model_elements_drawn_max") = most;
  // The search runs backwards to the last frame that drew a model. If that is two before the end
  // of 160, rend() - last is 158 and the index 157.
  const auto last = std::find_if(frames.rbegin(), frames.rend(), [](const auto& p) { return !p.empty(); });
  const std::size_t last_index = last == frames.rend() ? 0 : static_cast<std::size_t>(frames.rend() - last) - 1;
  // Besides the case of no models, this rejects debris seen too briefly: the frame kRestFrames
  // earlier must exist, or the unsigned subtraction below would wrap around.
  if (last == frames.rend() || last_index < kRestFrames) {
    run.fail(fmt::format("{} threw no debris models", kDebris));
    return std::nullopt;
  }
  float peak = -std::numeric_limits<float>::infinity();
  for (const auto& positions : frames) {
    for (const fx::Vec3& p : positions) peak = std::max(peak, p[2]);
  }
  // The peak is taken over all frames and models, but the rest height is that of the lowest model
  // in the last drawn frame.
  float rest = std::numeric_limits<float>::infinity();
  for (const fx::Vec3& p : *last) rest = std::min(rest, p[2]);
  const float moved = fx_probe::max_min_distance(*last, frames[last_index - kRestFrames]);
  const float drop = peak - rest;
  run.metric("debris_drop") = number(drop);
  run.metric("debris_movement_last_half_second") = number(moved);
  // The debris must drop at least 10 units from its peak, end no more than 20 below the floor
  // (above 44 for a floor at 64) and move at most half a unit over the last ten frames.
  if (drop < 10) run.fail(fmt::format("the debris hung in the air: z {} down to {}", peak, rest));
  if (rest < h - 20) run.fail(fmt::format("the debris fell through the floor at z {}: {}", h, rest));
  if (moved > 0.5f) run.fail(fmt::format("the debris had not come to rest (moved {} in its last half second)", moved));
  return std::nullopt;
}

// Hands a blast and a dud of the same grenade to one state and reads which effects were played. No
// frames are stepped, as the counts are read straight after the events.
void check_frag_blast(const Run& run) {
  auto frag = content::find_weapon(run.content, kFrag);
  if (!frag) {
    run.fail(fmt::format("weapon {} is not in the content", kFrag));
    return;
  }
  const bool has_model = assets::zone::weapon_roles::projectile_model(frag->refs) != nullptr;
  run.metric("frag_projectile_model") = has_model;
  if (!has_model) run.fail(fmt::format("weapon {} has no projectile model", kFrag));
  effects::ClientEffects state = new_state(run);
  // The resolver takes over frag here, so the model check on its refs has to come before this.
  const effects::WeaponResolver weapons = resolve_to(std::move(frag));
  const events::Hit hit{.position = run.spot.floor, .forward = run.spot.normal, .weapon = kEventWeapon,
                        .other = sim::cm::kNoEntity};
  effects::handle_event(state, events::Explosion{.hit = hit}, weapons);
  effects::handle_event(state, events::Dud{.hit = hit}, weapons);
  const std::uint64_t impact = played(state, "explosion_impact");
  run.metric("frag_blast_impact_fx") = impact;
  run.metric("frag_blast_weapon_fx") = played(state, "explosion");
  run.metric("frag_dud_fx") = played(state, "dud");
  // The weapon's own blast effect and the dud effect are recorded as metrics but not required.
  if (impact == 0) run.fail("a frag's blast played no effect for the surface");
}

}  // namespace fx_selftest::detail
