// Body angles and bone steering of a third-person player. The legs and the torso each keep a yaw of their
// own that swings toward the view with a speed growing with the distance, and the torso pitch follows the
// view pitch the same way; from these, the view and the lean come the steering angles of the spine, neck,
// head and pelvis and the model's turn and shift, smoothed over time so they never jump. The player
// animation update runs, per player and animation step:
//
//   first update:   snap_body_angles(angles, swing);  current = body_controller_angles(controls, angles);
//   later updates:  swing_body_angles(angles, ms, swing);
//                   approach_angles(current, body_controller_angles(controls, angles), ms);
//
// and the pose takes `current` as its steering input.
#pragma once

#include <cmath>

#include "sim/skel/rig.h"

namespace sim::pm {

// Degrees, each in [0, 360).
struct BodyAngles {
  float legs_yaw = 0;
  float torso_yaw = 0;
  float torso_pitch = 0;
  bool legs_swinging = false;
  bool torso_swinging = false;
  bool pitch_swinging = false;
};

struct BodySwingInput {
  float view_pitch = 0;
  float view_yaw = 0;
  float yaw_offset = 0;  // added to the view yaw for the legs' goal: the move direction while moving
  bool prone = false;
  bool idle = false;             // neither moving nor prone
  bool controllers_off = false;  // mounted
  bool mantling = false;
  bool on_ladder = false;
  bool torso_follow = false;  // firing: the torso keeps closer to the view
  bool strafing = false;      // moving about 60 degrees or more off the body's axis
};

struct ControllerInput {
  float view_pitch = 0;
  float view_yaw = 0;
  float yaw_offset = 0;
  float prone_pitch_a = 0;
  float prone_pitch_b = 0;
  float lean = 0;  // negative left, positive right
  bool prone = false;
  bool crouched = false;
  bool controllers_off = false;
};

// [0, 360)
float angle_norm360(float degrees);
// [-180, 180). Inline: the view code calls it several times a command.
inline float angle_delta(float degrees) {
  const float turns = degrees * (1.0f / 360.0f);
  return (turns - std::floor(turns + 0.5f)) * 360.0f;
}

void swing_body_angles(BodyAngles& angles, float frame_ms, const BodySwingInput& input);
// Every angle straight onto its goal, as on a player's first update.
void snap_body_angles(BodyAngles& angles, const BodySwingInput& input);

// The goal steering of this step; flags, aim and flash values are zero.
skel::PoseInput body_controller_angles(const ControllerInput& input, const BodyAngles& angles);

// Moves the steering triples, root angles and root position of `current` toward the goal's at a bounded
// speed; its flags and aim and flash values stay as they are.
void approach_angles(skel::PoseInput& current, const skel::PoseInput& goal, float frame_ms);

}  // namespace sim::pm
