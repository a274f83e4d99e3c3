/*
 * Drives the effect layer, the collision world and the script machine through small calls that
 * hand back plain values a check can compare. The functions are independent of each other and keep
 * nothing between calls; what changes is the state, host or machine the caller passes in. An
 * outcome without a result comes back as an empty optional or a false flag.
 */
#include "client/fx_selftest/fx_probe.h"

#include <cmath>
#include <limits>

#include "client/effects/draws.h"
#include "client/effects/update.h"
#include "gsc/error_form.h"

namespace fx_probe {

std::optional<std::uint64_t> step_frames(std::int32_t first, std::int32_t last, effects::ClientEffects& state,
                                         const sim::world::World& world, const sim::cm::TraceWorld& trace,
                                         const fx::Vec3& view_origin) {
  if (first > last) return std::nullopt;
  effects::EffectDraws draws;
  // Each frame is updated before it is drawn, and later frames replace the count, so a peak in the
  // middle of the range does not show in the result.
  for (std::int32_t k = first; k <= last; ++k) {
    effects::update(state, kFirstFrameMs + kFrameStepMs * k, world, trace);
    effects::collect_draws(state, view_origin, 0, 0, 0, draws);
  }
  return draws.counts.trail_batches;
}

float max_min_distance(std::span<const fx::Vec3> points, std::span<const fx::Vec3> references) {
  float largest = 0;
  for (const fx::Vec3& p : points) {
    // Stays at the largest float when there are no references or all distances are NaN, and that
    // value then wins the outer maximum.
    float nearest = std::numeric_limits<float>::max();
    for (const fx::Vec3& r : references) {
      const float d = fx::length({p[0] - r[0], p[1] - r[1], p[2] - r[2]});
      if (d < nearest) nearest = d;  // a NaN distance never compares
    }
    if (nearest > largest) largest = nearest;
  }
  return largest;
}

std::pair<bool, float> find_floor(const sim::cm::TraceWorld& world, float x, float y, float top, float bottom) {
  float start = top;
  for (int n = 0; n < kFloorTraces; ++n) {
    const sim::cm::Trace t = world.trace_box({x, y, start}, {x, y, bottom}, {}, {}, sim::cm::kNoEntity, 1);
    if (t.fraction >= 1) return {false, 0};
    // The fraction runs from start to bottom: from 500 to -100, a fraction of 0.5 gives a height
    // of 200.
    const float height = start + t.fraction * (bottom - start);
    if (!t.start_solid && t.normal[2] > kWalkableNormalZ) return {true, height};
    // Restarts one unit below the hit, so that the next trace does not meet the same surface
    // again.
    start = height - 1;
  }
  return {false, 0};
}

std::optional<std::string> call_script(gsc::ScriptHost& host, gsc::Vm& vm, std::uint32_t function,
                                       std::uint16_t self_entity) {
  const gsc::ObjectHandle self = gsc::vm::entity_object(vm, self_entity, 0);
  const auto result = gsc::vm::call_function(vm, host, function, self, {});
  if (result) return std::nullopt;
  return gsc::vm_error_form(result.error());
}

EffectNames new_effect_names() { return {}; }

}  // namespace fx_probe
