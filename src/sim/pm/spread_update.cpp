// The aim-spread phase of the sub-step: the spread the last shots, jumps and damage raised decays over time
// (slower in the air, at each stance's own rate), grows while the player turns, runs or is airborne, and
// holds a script's override of its highest value until the decay brings it back into range.
#include <cmath>

#include "sim/pm/detail/step.h"
#include "sim/weapon/table.h"

namespace sim::pm::detail {
namespace {

constexpr float kDegreesPerUnit = 360.0f / 65536.0f;
constexpr std::uint32_t kCrouchedFlag = 0x4;
constexpr std::uint32_t kProneFlag = 0x8;
constexpr std::uint8_t kOverrideHighest = 2;

float command_angle(std::uint32_t code) { return static_cast<float>(code & 0xFFFF) * kDegreesPerUnit; }

// Where the override value lies between the low and high spread of a stance.
float override_share(float value, float lo, float hi) { return (value - lo) / (hi - lo); }

// A mode-2 override decays in the units of the override's own range, then hands back to the normal range
// once it fits under the full spread.
void decay_override(PlayerState& ps, float r, float g) {
  ps.aim_spread -= 255 * r / g;
  if (g * ps.aim_spread < 255) {
    ps.spread_override_mode = 0;
    ps.aim_spread = g * ps.aim_spread;
  }
}

}  // namespace

void aim_spread_update(MoveContext& context, StepFrame& frame) {
  if (!context.weapon_settings || context.weapons == nullptr) return;
  PlayerState& ps = context.player_state;
  const weapon::WeaponDef& w = context.weapons->def(ps.weapon);
  const bool airborne = ps.ground_entity == 1023 && ps.move_type != 1;
  const bool override_highest = ps.spread_override_mode == kOverrideHighest;

  if (w.hip_spread_decay_rate == 0) {
    // Such a weapon has no spread memory: every sub-step starts from the lowest spread.
    ps.aim_spread -= 255;
    if (override_highest && ps.aim_spread < 255) ps.spread_override_mode = 0;
  } else {
    const float value = static_cast<float>(ps.spread_override);
    float r = w.hip_spread_decay_rate;
    float g = override_share(value, w.hip_spread_stand_min, w.hip_spread_stand_max);
    if (airborne) {
      r *= 0.5f;
    } else if (has(ps.player_flags, kProneFlag)) {
      r *= w.hip_spread_prone_decay_scale;
      g = override_share(value, w.hip_spread_prone_min, w.hip_spread_prone_max);
    } else if (has(ps.player_flags, kCrouchedFlag)) {
      r *= w.hip_spread_duck_decay_scale;
      g = override_share(value, w.hip_spread_duck_min, w.hip_spread_duck_max);
    }
    r *= frame.frame_time;

    if (override_highest) {
      decay_override(ps, r, g);
    } else if (ps.ads_fraction == 1.0f) {
      ps.aim_spread -= 255 * r;
    } else {
      float u = 0;
      if (w.hip_spread_turn_add != 0) {
        const float pitch = wrap180(command_angle(context.cmd.angles[0]) - command_angle(context.old_cmd.angles[0]));
        const float yaw = wrap180(command_angle(context.cmd.angles[1]) - command_angle(context.old_cmd.angles[1]));
        u = w.hip_spread_turn_add * 0.01f * (std::fabs(pitch) + std::fabs(yaw)) / frame.frame_time;
      }
      const float speed = horizontal_length(load(ps.velocity));
      if ((context.cmd.forward_move != 0 || context.cmd.right_move != 0) && w.hip_spread_move_add != 0 &&
          speed > context.weapon_settings->aim_spread_move_speed_threshold) {
        u += speed * w.hip_spread_move_add / static_cast<float>(ps.speed);
      }
      if (airborne) {
        u += 1.28f;
        u += 1.28f;
      }
      const float t = frame.frame_time * u;
      if (t > 0) {
        ps.aim_spread += 255 * t;
      } else {
        ps.aim_spread -= 255 * r;
      }
    }
  }
  ps.aim_spread = std::isnan(ps.aim_spread) ? 0.0f : std::fmin(std::fmax(ps.aim_spread, 0.0f), 255.0f);
}

}  // namespace sim::pm::detail
