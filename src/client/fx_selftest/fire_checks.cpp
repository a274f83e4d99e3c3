// What firing produces: a shot's flash and shell, tracer beams of a burst, and view shakes near and far.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/effects/event_effects.h"
#include "client/effects/mapfx.h"
#include "client/effects/update.h"
#include "client/fx_selftest/detail/checks.h"
#include "client/fx_selftest/fx_probe.h"
#include "client/ui/assets.h"
#include "content/game_files.h"
#include "sim/pm/shake.h"

namespace fx_selftest::detail {
namespace {

// Number of frames most_sprites steps after a shot; frame k runs at k * kFrameMs, so the sampling
// ends at 20 * kFrameMs.
constexpr int kShotFrames = 20;
constexpr std::string_view kTracerMaterial = "gfx_tracer";
constexpr std::string_view kTracerZone = "localized_common_mp";
// Rounds fired by check_tracers. Its failure text spells the number out as "five", so the two have
// to change together.
constexpr int kBurst = 5;
constexpr std::string_view kRocket = "rpg_mp";
constexpr int kRocketFrames = 60;
// Sixty frames of 33 ms put the last rocket frame at 1980 ms, which is also kFirstFrameMs in
// fx_probe.h. check_rocket_trail relies on this to carry on with step_frames without turning the
// clock back.
constexpr std::int32_t kRocketFrameMs = 33;

fx::Vec3 offset(const fx::Vec3& p, float dx, float dy, float dz) { return {p[0] + dx, p[1] + dy, p[2] + dz}; }

// Loads the tracer's zone into a store local to this call and hands out the shared material, which
// may be null. A read error leaves the material null too, so it is reported together with the "not
// in the install" line. Neither failure stops the caller.
std::shared_ptr<const assets::zone::Material> tracer_material(const Run& run) {
  auto files = content::open_game_files_default(run.install);
  ui::UiAssets store;
  std::optional<std::string> error;
  if (!files) {
    error = files.error().text();
  } else if (auto loaded = ui::assets::load_zone_by_name(store, *files, kTracerZone); !loaded) {
    error = loaded.error();
  }
  if (error) run.fail(fmt::format("cannot read the tracer material: {}", *error));
  auto material = error ? nullptr : ui::assets::find_material(store, kTracerMaterial);
  if (!material) run.fail(fmt::format("the stock tracer material {} is not in the install", kTracerMaterial));
  return material;
}

// The most sprites a frame draws over a shot's frames.
std::uint64_t most_sprites(const Run& run, effects::ClientEffects& state) {
  effects::EffectDraws draws;
  std::uint64_t most = 0;
  for (int k = 1; k <= kShotFrames; ++k) {
    // This advances the caller's state, so a count of what the event itself started has to be
    // taken before most_sprites runs.
    step(run, state, k * kFrameMs, run.spot.blast, 0, 0, draws);
    most = std::max(most, draws.counts.sprites);
  }
  return most;
}

}  // namespace

// Fires one shot into a fresh state and checks it twice: by the play counters, which must show one
// flash and one shell, and by the drawn frames, at least one of which must hold a sprite.
void check_shot(const Run& run) {
  effects::ClientEffects state = new_state(run);
  effects::handle_event(state, events::WeaponFire{.position = run.spot.blast, .weapon = kEventWeapon, .shooter = 7},
                        resolve_to(run.weapon));
  // Read before any frame is stepped, so the counters show what handle_event started.
  const std::uint64_t flashes = played(state, "muzzle_flash"), shells = played(state, "shell_eject");
  const std::uint64_t most = most_sprites(run, state);
  run.metric("flash_quads_max") = most;
  if (flashes != 1 || shells != 1) {
    run.fail(fmt::format("a shot should play one flash and one shell, played {} and {}", flashes, shells));
  }
  if (most == 0) run.fail("the muzzle flash drew no sprite");
}

// Sends the same turret round through two fresh states, once with the local client as the user and
// once with somebody else. The gunner's expectation comes from the weapon's view flash and the
// watcher's from its world flash. A weapon with a world flash alone therefore expects 0 flashes
// for the gunner and 1 for the watcher.
void check_turret_round(const Run& run) {
  namespace roles = assets::zone::weapon_roles;
  struct Pass {
    std::string_view who;
    std::uint16_t user;
    bool flash_expected;
  };
  // User 7 equals the local_client set below, so that pass is the first-person one; user 8 is
  // another player.
  const Pass passes[] = {{"gunner", 7, roles::view_flash_effect(run.weapon->refs) != nullptr},
                         {"watcher", 8, roles::world_flash_effect(run.weapon->refs) != nullptr}};
  nlohmann::json seen = nlohmann::json::array();
  for (const Pass& pass : passes) {
    // A new state for each pass keeps the first pass's flash out of the second pass's counters.
    effects::ClientEffects state = new_state(run);
    state.local_client = 7;
    state.local_tags.reset();
    effects::handle_event(state,
                          events::TurretFire{.position = offset(run.spot.floor, 40, 0, 60),
                                             .shooter_position = run.spot.floor,
                                             .index = pass.user,
                                             .weapon = kEventWeapon,
                                             .other = 80},
                          resolve_to(run.weapon));
    const std::uint64_t flashes = played(state, "muzzle_flash"), shells = played(state, "shell_eject");
    const std::uint64_t quads = most_sprites(run, state);
    seen.push_back({{"who", pass.who}, {"flashes", flashes}, {"shells", shells}, {"quads", quads}});
    const std::uint64_t expected = pass.flash_expected ? 1 : 0;
    // Sprites are demanded only when a flash was played. With no flash expected and none played, a
    // count of 0 quads passes.
    if (flashes != expected || shells != 0 || (flashes == 1 && quads == 0)) {
      run.fail(fmt::format("a turret round seen by the {} should play {} flash and no shell at the muzzle, played {} "
                           "and {}, drew {} sprites",
                           pass.who, expected, flashes, shells, quads));
    }
  }
  run.metric("turret_shot") = seen;
}

void check_turret_shake(const Run& run) {
  // How network play shakes the view for a turret's round around its base.
  const auto strength = [&](float distance) {
    sim::pm::ShakeState shakes;
    const fx::Vec3 listener = offset(run.spot.floor, distance, 0, 0);
    // The shake starts at 1000 ms around the turret's floor point and strength reads it at 1050,
    // for the same listener it was started with. Each call has its own ShakeState, so the near and
    // far readings cannot add up.
    sim::pm::start_shake(shakes, 1000, listener, 0.05f, 100, run.spot.floor, 100);
    return sim::pm::shake_scale(shakes, 1050, listener);
  };
  const float near = strength(50), far = strength(150);
  run.metric("turret_shake_near") = number(near);
  // Written as !(near > 0) so that a NaN fails as well. The far listener, at 150 units, must get
  // exactly 0 and not merely a small value.
  if (!(near > 0) || far != 0) {
    run.fail(fmt::format("a turret round should shake the view within 100 units only: near {}, far {}", near, far));
  }
}

// Fires a burst at one instant, then looks at it twice: 20 ms later all the beams must be in
// flight, and 1192 ms after the shots none may be left. A returned string means that the check
// could not run; wrong results go into the report and still return nullopt.
std::optional<std::string> check_tracers(const Run& run) {
  // Fetched before the search for open air, so a missing material is reported even when the check
  // then stops early.
  auto material = tracer_material(run);
  const fx::Vec3& blast = run.spot.blast;
  const std::optional<fx::Vec3> aim = find_open_air(run.entity_world, blast);
  if (!aim) return "no open air found to fire tracers into";
  effects::ClientEffects state = new_state(run);
  state.tracer_material = std::move(material);
  // Both chances are set to 1 because the count is compared with exactly kBurst; a smaller chance
  // could leave rounds without a beam.
  state.tracer.chance = 1;
  state.tracer.first_person_chance = 1;
  // Brings the state to 1000 ms before the shots, the time from which the two later steps are
  // measured.
  effects::update(state, 1000, run.entity_world, run.entity_world);
  const effects::WeaponResolver weapons = resolve_to(run.weapon);
  for (int k = 0; k < kBurst; ++k) {
    effects::handle_event(state, events::WeaponFire{.position = blast, .weapon = kEventWeapon, .angles = *aim, .shooter = 7},
                          weapons);
  }
  effects::EffectDraws draws;
  step(run, state, 1020, offset(blast, 0, 0, 50), 0, 0, draws);
  const std::uint64_t in_flight = draws.counts.tracer_segments;
  // Counts the batches by material name, passing over those without a material or a name. Five
  // beams sharing one material must end up in a single batch, so a result of 5 here would mean
  // that they were not merged.
  const auto meshes = std::ranges::count_if(draws.batches, [](const effects::DrawBatch& batch) {
    return batch.material && batch.material->name && *batch.material->name == kTracerMaterial;
  });
  step(run, state, 2192, blast, 0, 0, draws);
  const std::uint64_t still = draws.counts.tracer_segments;
  run.metric("tracers_in_flight") = in_flight;
  run.metric("tracer_meshes") = meshes;
  if (in_flight != kBurst || meshes != 1) {
    run.fail(fmt::format("five tracer rounds should draw five beams in one mesh, drew {} in {}", in_flight, meshes));
  }
  if (still != 0) run.fail(fmt::format("{} tracers were still flying after they had landed", still));
  return std::nullopt;
}

// Flies one missile along x for 60 frames, 40 units a frame and thus 2400 units in all, and keeps
// the largest strip and triangle counts seen. It then withdraws the missile and checks that the
// trail dies out.
void check_rocket_trail(const Run& run) {
  auto rocket = content::find_weapon(run.content, kRocket);
  if (!rocket || !assets::zone::weapon_roles::proj_trail_effect(rocket->refs)) {
    run.fail(fmt::format("weapon {} has no projectile trail effect", kRocket));
    return;
  }
  effects::ClientEffects state = new_state(run);
  // In this check kEventWeapon resolves to the rocket instead of run.weapon. The pointer is moved
  // from here, so rocket must not be used below this line.
  const effects::WeaponResolver weapons = resolve_to(std::move(rocket));
  effects::EffectDraws draws;
  std::uint64_t strips = 0, triangles = 0;
  for (int k = 1; k <= kRocketFrames; ++k) {
    const effects::Missile missile{.position = offset(run.spot.floor, 40.0f * static_cast<float>(k), 0, 260),
                                   .direction = {1, 0, 0},
                                   .entity = 9,
                                   .weapon = kEventWeapon};
    // The missile's new position is handed over before the step, so the draws collected for this
    // frame are taken after the trail has been told of it.
    effects::update_missile_trails(state, std::span(&missile, 1), weapons);
    step(run, state, k * kRocketFrameMs, run.spot.blast, 0, 0, draws);
    strips = std::max(strips, draws.counts.trail_batches);
    std::uint64_t frame_triangles = 0;
    // Three vertices make one triangle, and the batches of all materials are added up.
    for (const effects::DrawBatch& batch : draws.batches) frame_triangles += batch.vertices.size() / 3;
    triangles = std::max(triangles, frame_triangles);
  }
  // An empty list tells the state that entity 9 is gone, which lets its trail end. Without this
  // call the missile would still be the last thing reported.
  effects::update_missile_trails(state, {}, weapons);
  // Frames 2 to 15 run from 2180 to 3480 ms, continuing after the last rocket frame at 1980. The
  // range is not empty, so value_or never has to supply its 0.
  const std::uint64_t left =
      fx_probe::step_frames(2, 15, state, run.entity_world, run.entity_world, run.spot.blast).value_or(0);
  run.metric("rocket_trail_strips_max") = strips;
  run.metric("rocket_trail_tris_max") = triangles;
  if (strips == 0 || triangles == 0) run.fail("the rocket's smoke trail drew no strip");
  // Strips alone would not show elements that are alive but undrawn, so the live count must reach
  // 0 as well.
  if (left != 0 || state.system.live_elements != 0) {
    run.fail(fmt::format("the rocket's trail had not ended: {} strips, {} elements", left, state.system.live_elements));
  }
}

// Starts one shake at the blast and reads it at 100 ms from two places: at its centre, where it
// must be felt, and 5000 units away, where all three components must be exactly 0.
void check_camera_shake(const Run& run) {
  const fx::Vec3& blast = run.spot.blast;
  sim::pm::ShakeState shakes;
  sim::pm::start_shake(shakes, 0, blast, 0.5f, 2000, blast, 1000);
  const fx::Vec3 near = sim::pm::shake_update(shakes, 100, blast);
  const fx::Vec3 far = sim::pm::shake_update(shakes, 100, offset(blast, 5000, 0, 0));
  // One component beyond 0.1 in either direction is enough; the shake need not show on all three
  // axes.
  const bool felt = std::ranges::any_of(near, [](float v) { return std::fabs(v) > 0.1f; });
  run.metric("camera_shake_near") = felt ? 1 : 0;
  if (!felt || far[0] != 0 || far[1] != 0 || far[2] != 0) {
    run.fail(fmt::format("camera shake: near {}, far {}", felt, point_form(far)));
  }
}

}  // namespace fx_selftest::detail
