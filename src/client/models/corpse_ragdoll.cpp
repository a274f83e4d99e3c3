/*
 * Gathers what the ragdoll code needs to spawn a body from a player model. The rig gives names,
 * parents and merged bones, a pose computed without animation gives the base, and the model's
 * stored poses give the current and previous state. All of it goes to ragdoll::spawn, whose result
 * is returned as it is.
 */
#include "client/models/corpse_ragdoll.h"

#include <span>

namespace corpses {
namespace {

// The count is clamped to the bones the pose holds, because first() past the end of a span is
// undefined.
std::vector<ragdoll::BoneTransform> transforms_of(const sim::skel::Pose& pose, std::size_t count) {
  std::vector<ragdoll::BoneTransform> out;
  out.reserve(count);
  for (const sim::skel::BoneTransform& bone : std::span(pose.bones).first(std::min(count, pose.bones.size()))) {
    out.push_back({bone.quat, bone.trans});
  }
  return out;
}

}  // namespace

std::optional<ragdoll::Ragdoll> start_ragdoll(const models::PlayerModel& player, const models::Vec3& origin,
                                              const models::Vec3& velocity, const ragdoll::RagdollTuning& tuning,
                                              const ragdoll::RagdollConfig& config) {
  if (player.rig == nullptr) return std::nullopt;
  const sim::skel::Rig& rig = player.rig->rig;
  ragdoll::SkeletonInfo skeleton;
  skeleton.names = rig.names;
  for (const sim::skel::RigBone& bone : rig.bones) {
    // A merged bone gets a joined_to entry and no parent. Both lists grow by one entry per bone,
    // merged or not, which keeps their indices equal to the rig's.
    const bool merged = bone.kind == sim::skel::BoneKind::Shared && bone.shared_target != sim::skel::kNoBone;
    skeleton.joined_to.push_back(merged ? std::optional<std::size_t>(bone.shared_target) : std::nullopt);
    skeleton.parents.push_back(merged || bone.parent == sim::skel::kNoBone ? std::nullopt
                                                                            : std::optional<std::size_t>(bone.parent));
  }
  sim::skel::Pose base = models::identity_pose();
  sim::skel::rig::compute_base_pose(rig, {}, sim::skel::PoseInput{}, base);

  const std::size_t count = rig.bones.size();
  ragdoll::RagdollSpawn input;
  input.current_pose = transforms_of(player.pose, player.pose.count);
  input.base_pose = transforms_of(base, count);
  // A count of zero means no earlier pose was stored; previous_pose then keeps its default.
  if (player.previous_pose.count > 0) input.previous_pose = transforms_of(player.previous_pose, player.previous_pose.count);
  input.previous_origin = player.step_origin;
  input.previous_yaw = player.step_yaw;
  input.interval = player.frame_time;
  input.tuning = tuning;
  input.origin = origin;
  input.yaw = player.yaw;
  input.velocity = velocity;
  return ragdoll::spawn(input, skeleton, config);
}

}  // namespace corpses
