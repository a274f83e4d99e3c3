/*
 * Advances a player's leg yaw, torso yaw and torso pitch by one time step, and turns such angles
 * into bone steering. Within a step the torso goes first, since it picks the legs' goal and may
 * wake them from rest; the legs follow; the pitch comes last because its mounted and ladder cases
 * overwrite both yaws. The steering function keeps no state and gives only a goal, which a
 * separate bounded approach moves the current pose toward.
 */
#include "sim/pm/body.h"

#include <algorithm>
#include <cmath>

#include "sim/skel/math.h"

namespace sim::pm {
namespace {

constexpr float kInverse360 = 1.0f / 360.0f;
// Both speeds scale a rate per millisecond: within 10 degrees of the goal the 0.5 floor in swing
// rules, giving 0.1 degrees per ms for yaw and 0.075 for pitch.
constexpr float kSwingSpeed = 0.2f;
constexpr float kPitchSwingSpeed = 0.15f;

// Swings `current` toward the goal; the swing ends, clearing the flag, once the step covers the distance.
void swing(float& current, bool& swinging, float goal, float speed, float frame_ms) {
  const float d = angle_delta(goal - current);
  // Without the floor, short frames would shrink the step along with the distance and the swing
  // would never arrive.
  const float step = std::max(std::fabs(d) * 0.05f, 0.5f) * frame_ms * speed;
  float move;
  if (std::fabs(d) <= step) {
    move = d;
    swinging = false;
  } else {
    move = d < 0 ? -step : step;
  }
  current = angle_norm360(current + move);
}

// Drags `current` to the near edge of the band around the goal: at 0 with goal 170 and tolerance
// 45 it becomes 125. A tolerance of 0 puts it on the goal.
void clamp_around(float& current, float goal, float tolerance) {
  const float d = angle_delta(goal - current);
  if (d > tolerance) current = angle_norm360(goal - tolerance);
  if (d < -tolerance) current = angle_norm360(goal + tolerance);
}

// An angle at rest stays at rest while it sits exactly on its goal; otherwise it starts (or keeps) swinging.
bool stays_at_rest(float current, bool& swinging, float goal) {
  if (!swinging && angle_delta(current - goal) == 0) return true;
  swinging = true;
  return false;
}

void torso_rule(BodyAngles& angles, float yaw, float frame_ms, const BodySwingInput& input) {
  if (stays_at_rest(angles.torso_yaw, angles.torso_swinging, yaw)) return;
  const bool loose = input.mantling || input.prone || !input.torso_follow;
  swing(angles.torso_yaw, angles.torso_swinging, yaw, kSwingSpeed, frame_ms);
  // The clamp follows the swing, so a view that turns faster than the torso can swing pulls it
  // along at the limit.
  clamp_around(angles.torso_yaw, yaw, loose ? 90.0f : 45.0f);
}

// The legs' goal yaw, after turning the torso.
float swing_torso(BodyAngles& angles, float yaw, float frame_ms, const BodySwingInput& input) {
  if (!input.controllers_off && !input.on_ladder && !input.mantling && input.idle) {
    if (input.torso_follow) {
      angles.torso_swinging = true;
      angles.pitch_swinging = true;
    }
    torso_rule(angles, yaw, frame_ms, input);
    return input.yaw_offset + yaw;
  }
  // Raising the legs' flag here makes them move even when the goal lies within their 20-degree
  // dead zone.
  angles.legs_swinging = true;
  angles.torso_swinging = true;
  angles.pitch_swinging = true;
  if (input.mantling && !input.on_ladder && !input.controllers_off) {
    swing(angles.torso_yaw, angles.torso_swinging, yaw, kSwingSpeed, frame_ms);
    clamp_around(angles.torso_yaw, yaw, 90);
    return yaw;
  }
  const float goal = input.yaw_offset + yaw;
  if (!input.on_ladder) {
    torso_rule(angles, yaw, frame_ms, input);
  } else {
    swing(angles.torso_yaw, angles.torso_swinging, goal, kSwingSpeed, frame_ms);
    clamp_around(angles.torso_yaw, goal, 0);
  }
  return goal;
}

void swing_legs(BodyAngles& angles, float yaw, float goal, float frame_ms, const BodySwingInput& input) {
  if (input.prone) {
    angles.legs_swinging = false;
    angles.legs_yaw = yaw;
    return;
  }
  if (!input.strafing) {
    // The legs stand still while the view turns within a dead zone around them.
    if (!angles.legs_swinging) {
      // Applies only at rest: once awake, the legs keep swinging until they reach the goal, even
      // inside the 20 degrees.
      if (std::fabs(angle_delta(angles.legs_yaw - goal)) <= 20) return;
      angles.legs_swinging = true;
    }
    swing(angles.legs_yaw, angles.legs_swinging, goal, kSwingSpeed, frame_ms);
    clamp_around(angles.legs_yaw, goal, 150);
    return;
  }
  angles.legs_swinging = false;
  if (angle_delta(angles.legs_yaw - yaw) != 0) {
    angles.legs_swinging = true;
    swing(angles.legs_yaw, angles.legs_swinging, yaw, kSwingSpeed, frame_ms);
    clamp_around(angles.legs_yaw, yaw, 150);
  }
}

void swing_pitch(BodyAngles& angles, float yaw, float frame_ms, const BodySwingInput& input) {
  float goal = 0;
  if (input.controllers_off) {
    angles.torso_yaw = angles.legs_yaw = yaw;
  } else if (input.on_ladder) {
    angles.torso_yaw = angles.legs_yaw = angle_norm360(yaw + input.yaw_offset);
  } else if (!input.mantling) {
    // Wrapped before doubling, so a view pitch of 350 counts as -10 and gives -20.
    goal = 2 * angle_delta(input.view_pitch);
  }
  if (stays_at_rest(angles.torso_pitch, angles.pitch_swinging, goal)) return;
  swing(angles.torso_pitch, angles.pitch_swinging, goal, kPitchSwingSpeed, frame_ms);
  clamp_around(angles.torso_pitch, goal, 45);
}

// Works on plain numbers without wrapping, so from 350 a goal of 0 is reached by going down, not
// up over 360.
float approach(float current, float goal, float max_step) {
  const float d = goal - current;
  if (d > max_step) return current + max_step;
  if (d < -max_step) return current - max_step;
  return goal;
}

}  // namespace

float angle_norm360(float degrees) {
  const float turns = degrees * kInverse360;
  const float y = (turns - std::floor(turns)) * 360.0f;
  // A tiny negative input can round to a whole turn and make y 360; this brings it to 0.
  return y - 360.0f >= 0 ? y - 360.0f : y;
}

void swing_body_angles(BodyAngles& angles, float frame_ms, const BodySwingInput& input) {
  const float yaw = angle_norm360(input.view_yaw);
  const float legs_goal = swing_torso(angles, yaw, frame_ms, input);
  swing_legs(angles, yaw, legs_goal, frame_ms, input);
  swing_pitch(angles, yaw, frame_ms, input);
}

void snap_body_angles(BodyAngles& angles, const BodySwingInput& input) {
  // The raised flags keep the legs from resting when their goal lies within 20 degrees of the
  // zeroed yaw.
  angles = BodyAngles{0, 0, 0, true, true, true};
  // Long enough for every swing to cover any distance in one step.
  swing_body_angles(angles, 100000.0f, input);
}

skel::PoseInput body_controller_angles(const ControllerInput& input, const BodyAngles& angles) {
  skel::PoseInput out;
  if (input.controllers_off) return out;

  float tp = angle_delta(angles.torso_pitch);
  if (input.prone) tp = angle_delta(tp) * (tp <= 0 ? 0.25f : 0.5f);
  const float twist = angle_delta(angles.torso_yaw - angles.legs_yaw);
  // What the torso leaves of the view goes to neck and head, 0.3 and 0.7. When not prone, the
  // spine's shares of pitch and twist also add up to 1.
  const float hp = angle_delta(input.view_pitch - tp);
  const float hy = angle_delta(input.view_yaw - angles.torso_yaw);

  // Eases toward the full lean: 0.5 gives 0.75, 1 gives 1, and the sign is kept.
  const float lc = (2 - std::fabs(input.lean)) * input.lean;
  float roll = lc * 50 * 0.925f;
  const bool leans_right = lc > 0;
  float side = 0;
  if (lc != 0) {
    const float shift = input.crouched ? (leans_right ? 13.0f : 12.5f) : (leans_right ? 2.5f : 5.0f);
    side = -shift * lc;
  }
  const bool has_prone_pitch = input.prone_pitch_a != 0 || input.prone_pitch_b != 0;
  const float pd = has_prone_pitch ? angle_delta(input.prone_pitch_a - input.prone_pitch_b) : 0;
  const float legs_turn = angle_delta(angles.legs_yaw - input.view_yaw);

  // These names are references into out.steering in its fixed order, so assigning to them fills
  // the result.
  auto& [back_low, back_mid, back_up, neck, head, pelvis] = out.steering;
  float hr;
  if (input.prone) {
    const skel::SinCos t = skel::sin_cos_deg(twist);
    hr = lc != 0 ? roll * 0.5f : 0;
    out.root_position[0] = (1 - t.cos) * -24;
    out.root_position[1] = side - 12 * t.sin;
    // Applies only when lean and twist have the same sign: a full right lean with a 90-degree
    // twist shifts the root by another -16.
    if (lc * t.sin > 0) out.root_position[1] -= 16 * (1 - t.cos) * lc;
    back_low = {pd, -1.2f * roll, 0.3f * roll};
    back_mid = {0, 0.1f * twist - 0.2f * roll, 0.2f * roll};
    back_up = {tp, 0.8f * twist + roll, -0.2f * roll};
    out.root_angles = {input.prone_pitch_a, legs_turn, 0};
  } else {
    if (lc != 0) roll *= input.crouched && leans_right ? 1.0f : 1.25f;
    hr = roll;
    out.root_position[1] = side;
    back_low = {0.2f * tp + pd, 0.4f * twist, 0.5f * roll};
    back_mid = {0.3f * tp, 0.4f * twist, 0.5f * roll};
    back_up = {0.5f * tp, 0.2f * twist, -0.6f * roll};
    out.root_angles = {0, legs_turn, lc * 50 * 0.075f};
  }
  neck = {0.3f * hp, 0.3f * hy, 0};
  head = {0.7f * hp, 0.7f * hy, -0.3f * hr};
  pelvis = {has_prone_pitch ? angle_delta(input.prone_pitch_b - input.prone_pitch_a) : 0, 0, 0};
  return out;
}

void approach_angles(skel::PoseInput& current, const skel::PoseInput& goal, float frame_ms) {
  const float max_turn = 0.36f * frame_ms;
  for (std::size_t bone = 0; bone < current.steering.size(); ++bone) {
    for (int i = 0; i < 3; ++i) {
      current.steering[bone][i] = approach(current.steering[bone][i], goal.steering[bone][i], max_turn);
    }
  }
  for (int i = 0; i < 3; ++i) current.root_angles[i] = approach(current.root_angles[i], goal.root_angles[i], max_turn);

  const float max_move = 0.1f * frame_ms;
  const Vec3 d = sub(goal.root_position, current.root_position);
  const float distance = length(d);
  // Landing on the goal when the step covers the distance also keeps a zero distance out of the
  // division below.
  if (max_move >= distance || distance == 0) {
    current.root_position = goal.root_position;
  } else {
    current.root_position = add_scaled(current.root_position, max_move / distance, d);
  }
}

}  // namespace sim::pm
