// Where the tags of another player's posed model are: a named tag's place in the world and the way it points
// (for the effects and beams that start at a weapon tag), and the player's held models placed on their tags.
// Both read the player model's rig, its current pose and its yaw.
//
//   if (auto tag = hud::player_tag_frame(player, "tag_flash", origin)) start a beam at tag->position along tag->direction
//   hud::place_player_held_models(parts, player, origin);
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "client/models/player_model.h"

namespace hud {

struct TagFrame {
  models::Vec3 position{};
  models::Vec3 direction{};  // the tag's forward axis, a unit vector for a unit rotation
};

// None when the rig has no bone of exactly that name (case counts) or the pose does not reach it.
std::optional<TagFrame> player_tag_frame(const models::PlayerModel& player, std::string_view tag,
                                         const models::Vec3& origin);

// The player's parts placed at the origin with its own yaw and current pose.
void place_player_held_models(std::vector<models::ModelPart>& parts, const models::PlayerModel& player,
                              const models::Vec3& origin);

}  // namespace hud
