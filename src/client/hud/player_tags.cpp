/*
 * Finds a named bone in a player's rig, reads that bone's transform from the current pose and
 * turns it by the model's yaw into world space. Held models go through the same pose slice and
 * yaw.
 */
#include "client/hud/player_tags.h"

#include <algorithm>
#include <span>

#include "sim/skel/math.h"
#include "sim/skel/rig.h"

namespace hud {
namespace {

// Effect tags are named by the weapon files byte for byte; the rig's own lookup ignores case, which would
// let "TAG_FLASH" start a beam at "tag_flash".
std::optional<std::size_t> exact_bone(const sim::skel::Rig& rig, std::string_view name) {
  const auto found = std::ranges::find(rig.names, name);
  if (found == rig.names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - rig.names.begin());
}

}  // namespace

std::optional<TagFrame> player_tag_frame(const models::PlayerModel& player, std::string_view tag,
                                         const models::Vec3& origin) {
  if (!player.rig) return std::nullopt;
  const auto bone = exact_bone(player.rig->rig, tag);
  if (!bone) return std::nullopt;
  const std::span<const sim::skel::BoneTransform> transforms = sim::skel::rig::pose_slice(player.pose);
  // The name list and the pose can differ in length: with a pose count of 1, bone 1 has a name but
  // no transform.
  if (*bone >= transforms.size()) return std::nullopt;
  const sim::skel::BoneTransform& transform = transforms[*bone];
  const auto [x, y, z, w] = transform.quat;
  // The x axis rotated by the quaternion, which must be of unit length. For (0, 0, h, h) with h *
  // h = 0.5 this gives (0, 1, 0).
  const models::Vec3 forward{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
  // The direction is turned about a zero origin, so the player's place in the world does not shift
  // it.
  return TagFrame{
      .position = sim::skel::offset_by_yaw(transform.trans, origin, player.yaw),
      .direction = sim::skel::offset_by_yaw(forward, {0.0f, 0.0f, 0.0f}, player.yaw),
  };
}

void place_player_held_models(std::vector<models::ModelPart>& parts, const models::PlayerModel& player,
                              const models::Vec3& origin) {
  models::place_held_models(player, origin, player.yaw, sim::skel::rig::pose_slice(player.pose), parts);
}

}  // namespace hud
