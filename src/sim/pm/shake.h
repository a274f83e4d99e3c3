// View shakes: up to four at once (earthquakes, explosions), each fading with time and with the listener's
// distance from it, turned into a jitter offset for the view and a strength for the HUD. A new state is all
// zero; the caller keeps one per viewer:
//
//   sim::pm::start_shake(shakes, now, eye, 0.4f, 1500, blast_origin, 900);
//   const sim::Vec3 jitter = sim::pm::shake_update(shakes, now, eye);
#pragma once

#include <array>
#include <cstdint>

#include "sim/cm/vec3.h"

namespace sim::pm {

struct ShakeSlot {
  float scale = 0;
  float duration = 0;  // ms
  float radius = 0;
  std::int32_t start_time = 0;  // ms
  Vec3 position{};
  float strength = 0;       // at the listener when last evaluated; negative outside the radius
  float current_scale = 0;  // the time-faded scale when last evaluated
};

struct ShakeState {
  std::array<ShakeSlot, 4> slots{};
  float phase = 0;  // radians
};

void clear_shakes(ShakeState& state);

// Ignored unless scale and radius are positive and the duration is at least 1 ms. With all four slots busy
// the new shake takes the weakest one's place, and only when it is felt more strongly than that one.
void start_shake(ShakeState& state, std::int32_t time_ms, const Vec3& listener, float scale, std::int32_t duration_ms,
                 const Vec3& position, float radius);

// The view jitter of the strongest shake; updates every slot's strength and current scale.
Vec3 shake_update(ShakeState& state, std::int32_t time_ms, const Vec3& listener);

// The strongest strength at the listener, 0 to 1; updates the slots the same way.
float shake_scale(ShakeState& state, std::int32_t time_ms, const Vec3& listener);

}  // namespace sim::pm
