/*
 * Finds tags of a model at rest and, from them, the place of a turret's user. The turret path
 * limits the view angles to the arcs, asks tag_position for tag_player with the gun turned that
 * way, and drops the result to the ground.
 */
#include "sim/skel/rig.h"
#include "sim/skel/trace.h"
#include "util/check.h"

namespace sim::skel::rig {

std::optional<Vec3> tag_position(const Rig& rig, const Vec3& aim, std::string_view bone_name, const Vec3& origin,
                                 const Angles& angles) {
  // The root placement stays zero, so the pose is in the model's own frame; origin and angles are
  // applied once, at the end.
  PoseInput input;
  input.flags = PoseInput::kSteerAim;
  input.aim = {aim[0], aim[1]};
  input.flash_pitch = aim[2];
  Pose pose;
  compute_base_pose(rig, {}, input, pose);
  const auto bone = find_bone(rig, bone_name);
  if (!bone || *bone >= pose.count) return std::nullopt;
  return add(origin, quat_rotate(angles_to_quat(angles), pose.bones[*bone].trans));
}

std::optional<Vec3> turret_player_position(const Turret& turret, const cm::TraceWorld& world, const Angles& view_angles,
                                           const Angles& reference_angles, const std::array<float, 2>& half_widths,
                                           float fallback_drop, std::uint16_t pass_entity) {
  ORVIK_CHECK(turret.rig != nullptr, "a turret has a rig");
  const Arcs whole{{-180, -180}, {180, 180}};
  // Angles from here on are offsets from the turret's centre, which tag_position applies
  // separately. A reference offset of 10 with a half-width of 45 allows -35 to 55.
  const Vec3 reference = clamp_angles_to_arcs(reference_angles, turret.centre, whole);
  Arcs window;
  for (int i = 0; i < 2; ++i) {
    // Arc widths come from weapon files: a negative or unreadable one is no arc at all.
    const float half = half_widths[i] > 0 ? half_widths[i] : 0.0f;
    window.min[i] = reference[i] - half;
    window.max[i] = reference[i] + half;
  }
  const Vec3 turn = clamp_angles_to_arcs(view_angles, turret.centre, window);
  const auto tag = tag_position(*turret.rig, {turn[0], turn[1], 0}, "tag_player", turret.origin, turret.centre);
  if (!tag) return std::nullopt;
  return skel_trace::find_ground(world, *tag, fallback_drop, pass_entity);
}

}  // namespace sim::skel::rig
