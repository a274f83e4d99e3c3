// The maps' ambient effects: each of six maps must place its fire, rain or snow and draw it from a camera
// behind every placement.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "client/ambient/ambient.h"
#include "client/effects/update.h"
#include "client/fx_selftest/detail/checks.h"
#include "client/fx_selftest/run_errors.h"
#include "client/models/library.h"
#include "render/world/world.h"

namespace fx_selftest::detail {
namespace {

struct AmbientMap {
  std::string_view map;
  // Matched as a substring of the effect names, so "rain" collects the quads of each effect whose
  // name contains it.
  std::string_view kind;
  std::string_view effect;  // empty: none of its own
  bool needs_sounds;
};
constexpr AmbientMap kAmbientMaps[] = {
    {"mp_marsh", "fire", "", true},
    {"mp_orchard", "rain", "", true},
    {"mp_tenement", "snow", "weather/snow_light_mp_tenement", true},
    {"mp_ruins_snow", "snow", "weather/snow_light_mp_ruins", true},
    {"mp_ruins", "fire", "", false},
    {"mp_yard", "fire", "", true},
};
constexpr int kLookFrames = 40;
constexpr float kCameraBack = 400;
constexpr float kCameraUp = 100;

// Names go through JSON so that quotes and control characters are escaped. The size test is true
// once an entry follows the opening brace, which gives {"a": 1, "b": 2}.
std::string count_map_form(const std::map<std::string, std::uint64_t, std::less<>>& counts) {
  std::string out = "{";
  for (const auto& [name, count] : counts) {
    if (out.size() > 1) out += ", ";
    out += fmt::format("{}: {}", nlohmann::json(name).dump(), count);
  }
  return out + "}";
}

// A map that cannot be run (no models, world, collision data or placements) fails and returns at
// once. The later findings don't return, so one map can report several failures.
void check_ambient_map(const Run& run, const AmbientMap& row) {
  const std::string_view map = row.map;
  auto library = models::library_load(run.install, "", map);
  if (!library) {
    run.fail(fmt::format("ambient map {}: {}", map, library.error()));
    return;
  }
  auto loaded = render::load_world(run.install, "", map);
  if (!loaded) {
    run.fail(fmt::format("ambient map {}: {}", map, map_load_error_form(loaded.error())));
    return;
  }
  if (!loaded->clip_map) {
    run.fail(fmt::format("ambient map {} has no collision data", map));
    return;
  }
  auto world = sim::world::new_world(loaded->clip_map);
  if (!world) {
    run.fail(fmt::format("ambient map {} has no collision data", map));
    return;
  }
  effects::ClientEffects state = effects::new_effects(library->registry, loaded->gfx_world);
  // The placements go into state's own effect system, which is why their handles can be looked up
  // in state.system below.
  const ambient::AmbientEffects placed = ambient::load_map_effects(library->registry, state.system);
  state.camera = {.known = true, .fov = std::numbers::pi_v<float> / 2, .aspect = 16.0f / 9.0f};
  // Recorded before the checks, so the counts are there even when one of them fails.
  run.metric(fmt::format("ambient_{}_placements", map)) = placed.placements.size();
  run.metric(fmt::format("ambient_{}_sounds", map)) = placed.loop_sounds.size();
  if (row.needs_sounds && placed.loop_sounds.empty()) run.fail(fmt::format("{} has no parsed createfx sounds", map));
  if (placed.placements.empty()) {
    run.fail(fmt::format("{} has no parsed ambient effect placements", map));
    return;
  }
  // The clock runs on across the placements and is not reset: the second placement's frames start
  // where the first one's 40 ended.
  std::int32_t clock = 0;
  std::size_t live_most = 0;
  effects::EffectDraws draws;
  for (const ambient::AmbientPlacement& placement : placed.placements) {
    const fx::Vec3 origin = placement.origin;
    const fx::Vec3 camera = origin - placement.axes[0] * kCameraBack + fx::Vec3{0, 0, kCameraUp};
    // For a level axis the target lies 400 ahead and 100 down, so pitch = asin(-100 / 412.3),
    // about -0.245 rad, and collect_draws gets it negated. With a unit axis the distance is at
    // least 300, even for a vertical one, so the division holds.
    const fx::Vec3 towards = origin - camera;
    const float yaw = std::atan2(towards[1], towards[0]);
    const float pitch = std::asin(towards[2] / fx::length(towards));
    effects::collect_draws(state, camera, yaw, -pitch, 0, draws);
    for (int k = 0; k < kLookFrames; ++k) {
      clock += kFrameMs;
      effects::update(state, clock, *world, *world);
      // A placement counts as live while it has a nonzero handle that still finds a slot. All
      // placements are counted in each frame, not just the one being looked at.
      const auto live = std::ranges::count_if(placed.placements, [&](const ambient::AmbientPlacement& p) {
        return p.handle != 0 && fx::find_slot(state.system, p.handle);
      });
      live_most = std::max(live_most, static_cast<std::size_t>(live));
      effects::collect_draws(state, camera, yaw, -pitch, 0, draws);
    }
  }
  run.metric(fmt::format("ambient_{}_live_effects_max", map)) = live_most;
  if (live_most == 0) run.fail(fmt::format("{} has no live ambient effects", map));
  run.metric(fmt::format("ambient_{}_played", map)) = placed.spawn_counts;
  run.metric(fmt::format("ambient_{}_quads", map)) = state.effect_draw_counts;
  // The draw counts add up over the cameras of all placements, so one placement that draws is
  // enough to pass.
  std::uint64_t kind_quads = 0;
  for (const auto& [name, quads] : state.effect_draw_counts) {
    if (name.find(row.kind) != std::string::npos) kind_quads += quads;
  }
  run.metric(fmt::format("ambient_{}_{}_quads", map, row.kind)) = kind_quads;
  if (kind_quads == 0) {
    run.fail(fmt::format("{} ambient {} effects never drew ({} placements): {}", map, row.kind,
                         placed.placements.size(), count_map_form(state.effect_draw_counts)));
  }
  if (!row.effect.empty()) {
    // Here the name must match exactly, and an effect without an entry counts as zero draws.
    const auto it = state.effect_draw_counts.find(row.effect);
    const std::uint64_t drawn = it == state.effect_draw_counts.end() ? 0 : it->second;
    run.metric(fmt::format("ambient_{}_{}_draws", map, row.effect)) = drawn;
    if (drawn == 0) run.fail(fmt::format("{} ambient effect {} never drew", map, row.effect));
  }
}

}  // namespace

// Early returns leave just the one map, so a map that fails to load doesn't keep the next ones
// from being checked.
void check_ambient_effects(const Run& run) {
  for (const AmbientMap& row : kAmbientMaps) check_ambient_map(run, row);
}

}  // namespace fx_selftest::detail
