/*
 * Turns a change in the player state's damage counter into an indicator slot and a signed flash,
 * then reads both back for a frame. `update` compares the counter with the one it stored last, so
 * a state applied twice counts once. `active` changes nothing in the indicators: ages and the
 * fading flash follow from its `now`, which must come from the same clock as the one given to
 * `update`.
 */
#include "client/hud/damage_dirs.h"

#include <algorithm>
#include <cmath>

#include "sim/pm/damage_kick.h"
#include "util/xorshift.h"

namespace hud::damage_dirs {
namespace {

constexpr std::int32_t kFlashMs = 500;
constexpr float kSpreadDegrees = 20;
constexpr float kFlashCap = 5;
constexpr float kStrongest = 0.7f;

// Maps a yaw into 0 up to but not including 360; floor rounds down, so -10 becomes 350.
float wrap_degrees(float yaw) {
  const float turns = yaw / 360.0f;
  float wrapped = (turns - std::floor(turns)) * 360.0f;
  // A tiny negative yaw can round up to a full turn here, which would break the range.
  if (wrapped >= 360.0f) wrapped = 0;
  return wrapped;
}

}  // namespace

void update(DamageIndicators& indicators, const sim::state::PlayerState& ps, std::int32_t now,
            const sim::skel::Angles& view_angles) {
  if (ps.client_num != indicators.client) {
    // Damage from before a change of client belongs to someone else.
    indicators.slots = {};
    indicators.flash = 0;
    indicators.flash_end = 0;
    indicators.last_hit = 0;
    indicators.client = ps.client_num;
    indicators.primed = true;
    indicators.last_damage_event = ps.damage_event;
    return;
  }
  // Tests for a difference, not an increase, so the 8-bit counter may wrap from 255 to 0. Several
  // events between two calls count as one hit.
  const bool is_new_hit = indicators.primed && ps.damage_event != indicators.last_damage_event;
  indicators.primed = true;
  // Stored before the zero-damage return, so such an event is used up and cannot count later.
  indicators.last_damage_event = ps.damage_event;
  if (!is_new_hit) return;
  const auto amount = static_cast<std::int32_t>(ps.damage_amount);
  if (amount == 0) return;

  const float kick = sim::pm::damage_kick_angle(amount);
  const std::optional<sim::Vec3> direction = sim::pm::damage_direction(sim::pm::damage_direction_of(ps));
  if (direction) {
    const sim::Vec3 forward = sim::skel::angle_vectors(view_angles).forward;
    // The facing scales the kick: full from straight ahead, near zero from the side, negative from
    // behind.
    indicators.flash = kick * sim::dot(forward, *direction);
    // Empty slots hold time 0, so they fill up before a hit with a positive time is replaced.
    auto oldest = std::ranges::min_element(indicators.slots, {}, &DamageSlot::time);
    const std::uint64_t output = util::xorshift64_star(indicators.random_state);
    // The top 24 bits fit a float exactly, giving r in [0, 1) and a spread from -10 to just under
    // 10 degrees.
    const float r = static_cast<float>(output >> 40) * 0x1p-24f;
    oldest->yaw = wrap_degrees(sim::skel::vector_yaw(*direction) + (r - 0.5f) * kSpreadDegrees);
    oldest->time = now;
  } else {
    indicators.flash = -kick;
  }
  indicators.flash_end = now + kFlashMs;
  indicators.last_hit = now;
}

float active(const DamageIndicators& indicators, std::int32_t now, float view_yaw, std::vector<DamageDirection>& out) {
  out.clear();
  for (const DamageSlot& slot : indicators.slots) {
    if (slot.time != 0 && now - slot.time > 0) out.push_back({view_yaw - slot.yaw, now - slot.time});
  }
  const std::int32_t left = indicators.flash_end - now;
  if (left <= 0) return 0;
  // Fades linearly: a flash of 20 with 100 ms left gives 4, and 4 / 5 × 0.7 = 0.56.
  const float flash = std::abs(static_cast<float>(left) * indicators.flash / static_cast<float>(kFlashMs));
  return std::min(flash, kFlashCap) / kFlashCap * kStrongest;
}

ActiveDamage active(const DamageIndicators& indicators, std::int32_t now, float view_yaw) {
  ActiveDamage result;
  result.strength = active(indicators, now, view_yaw, result.directions);
  return result;
}

}  // namespace hud::damage_dirs
