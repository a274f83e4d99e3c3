#include "sim/pm/shake.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numbers>

#include "util/sin_cos.h"

namespace sim::pm {
namespace {

// The strength of a shake at a distance given as a share of its radius. Outside the radius it goes
// negative, which counts as no shake at all.
float falloff(float distance_share, float scale) {
  const float q = 1.0f - distance_share;
  return q >= 0 ? q * scale : q / scale;
}

// Elapsed time in 64 bits: start times come from the caller and may lie anywhere in the 32-bit range.
std::int64_t elapsed_ms(const ShakeSlot& slot, std::int32_t time_ms) {
  return std::int64_t{time_ms} - slot.start_time;
}

bool is_active(const ShakeSlot& slot, std::int32_t time_ms) {
  const std::int64_t elapsed = elapsed_ms(slot, time_ms);
  return elapsed >= 0 && static_cast<double>(elapsed) < slot.duration;
}

// Refreshes the slot's strength at the listener; false when the slot adds nothing now.
bool evaluate(ShakeSlot& slot, std::int32_t time_ms, const Vec3& listener) {
  if (!is_active(slot, time_ms)) return false;
  slot.current_scale = (1.0f - static_cast<float>(elapsed_ms(slot, time_ms)) / slot.duration) * slot.scale;
  if (!(slot.current_scale > 0)) return false;
  slot.strength = falloff(length(sub(listener, slot.position)) / slot.radius, slot.current_scale);
  return true;
}

// The strongest slot now, earliest on a tie; null when none has a positive strength.
const ShakeSlot* strongest(ShakeState& state, std::int32_t time_ms, const Vec3& listener) {
  const ShakeSlot* best = nullptr;
  float best_strength = 0;
  for (ShakeSlot& slot : state.slots) {
    if (evaluate(slot, time_ms, listener) && slot.strength > best_strength) {
      best = &slot;
      best_strength = slot.strength;
    }
  }
  return best;
}

}  // namespace

void clear_shakes(ShakeState& state) { state = ShakeState{}; }

void start_shake(ShakeState& state, std::int32_t time_ms, const Vec3& listener, float scale, std::int32_t duration_ms,
                 const Vec3& position, float radius) {
  if (!(scale > 0) || duration_ms < 1 || !(radius > 0)) return;
  const float felt = falloff(length(sub(listener, position)) / radius, scale);

  ShakeSlot* target = nullptr;
  bool any_active = false;
  for (ShakeSlot& slot : state.slots) {
    if (!is_active(slot, time_ms)) {
      if (target == nullptr) target = &slot;
    } else {
      any_active = true;
    }
  }
  if (target == nullptr) {
    // Total order so that a slot whose strength went NaN still has a place in the ranking.
    ShakeSlot* weakest = &state.slots[0];
    for (ShakeSlot& slot : state.slots) {
      if (std::strong_order(slot.strength, weakest->strength) < 0) weakest = &slot;
    }
    if (!(felt > weakest->strength)) return;
    target = weakest;
  }
  if (!any_active) {
    state.phase = static_cast<float>(std::sin(time_ms * 0.001) * std::numbers::pi);
  }
  *target = ShakeSlot{scale, static_cast<float>(duration_ms), radius, time_ms, position, felt, scale};
}

Vec3 shake_update(ShakeState& state, std::int32_t time_ms, const Vec3& listener) {
  const ShakeSlot* best = strongest(state, time_ms, listener);
  if (best == nullptr) return {0, 0, 0};
  const float g = static_cast<float>(time_ms) / 600.0f;
  const float m = std::min(best->strength, 1.0f);
  const float c = best->current_scale;
  constexpr float kPi = std::numbers::pi_v<float>;
  return {util::sin_to_float(8 * kPi * g + state.phase) * c * 18 * m,
          util::sin_to_float(15 * kPi * g + state.phase) * c * 16 * m,
          util::sin_to_float(12 * kPi * g + state.phase) * c * 10 * m};
}

float shake_scale(ShakeState& state, std::int32_t time_ms, const Vec3& listener) {
  const ShakeSlot* best = strongest(state, time_ms, listener);
  return best == nullptr ? 0.0f : std::min(best->strength, 1.0f);
}

}  // namespace sim::pm
