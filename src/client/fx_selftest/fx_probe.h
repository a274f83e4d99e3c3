// The effects self-test's probes of the effect layer: stepping a ClientEffects through simulated frames,
// the largest of the smallest distances between two point sets, a walkable floor found by tracing down, a
// script function run with an entity as self, and an empty table of announced effect names. They run on
// the self-test's thread, which owns the state it drives. Only the client uses it.
//
//   const auto trails = fx_probe::step_frames(0, 9, state, world, world, eye);   // frames at 1,980 ms + 100 k
//   if (auto [found, z] = fx_probe::find_floor(world, x, y, 512, -512); found) ...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/effects/state.h"
#include "gsc/host.h"
#include "gsc/vm.h"
#include "sim/cm/trace_world.h"
#include "sim/world.h"

namespace fx_probe {

// Frame k runs at this time plus 100 ms × k.
inline constexpr std::int32_t kFirstFrameMs = 1980;
inline constexpr std::int32_t kFrameStepMs = 100;
inline constexpr int kFloorTraces = 8;
// A floor steeper than this (its normal's z at or below it) is not walkable.
inline constexpr float kWalkableNormalZ = 0.9f;

// Updates the state and collects its draws for each frame from `first` to `last`; the trail batch count of
// the last frame's draws, or none when the range is empty.
std::optional<std::uint64_t> step_frames(std::int32_t first, std::int32_t last, effects::ClientEffects& state,
                                         const sim::world::World& world, const sim::cm::TraceWorld& trace,
                                         const fx::Vec3& view_origin);

// For each point its distance to the nearest reference point, and of those the largest; NaN distances never
// count. 0 without points; the largest finite float with points but no references.
float max_min_distance(std::span<const fx::Vec3> points, std::span<const fx::Vec3> references);

// Traces straight down from `top` towards `bottom`, past steep or solid hits, at most kFloorTraces times:
// whether a walkable floor was found, and its height.
std::pair<bool, float> find_floor(const sim::cm::TraceWorld& world, float x, float y, float top, float bottom);

// Runs the function with the entity as self and no arguments; none on success, else the failure's text form.
std::optional<std::string> call_script(gsc::ScriptHost& host, gsc::Vm& vm, std::uint32_t function,
                                       std::uint16_t self_entity);

// The effect names a server announces, as the self-test fills them in (index 1 first) for the map effects.
struct EffectNames {
  std::vector<std::string> names;
  std::unordered_map<std::string, std::uint32_t> index_of;
  std::unordered_map<std::uint32_t, std::string> name_of;
  std::uint32_t count = 0;
};
EffectNames new_effect_names();

}  // namespace fx_probe
