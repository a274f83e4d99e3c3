#include "client/models/showcase.h"

#include <algorithm>

namespace models {

PlayerModelSet attach_inhand(PlayerModelSet set, const std::optional<Attachment>& attachment,
                             const std::optional<std::string>& inhand) {
  set.attachments.clear();
  if (attachment) set.attachments.push_back(*attachment);
  if (inhand) set.attachments.push_back({*inhand, std::string(kInhandTag)});
  return set;
}

bool attachments_in_place(const ShowcaseEntry& entry) {
  if (entry.attachments.empty()) return false;
  return std::ranges::all_of(entry.attachments, [](const PlacedAttachment& held) {
    return held.posed && *held.posed == held.tag;
  });
}

}  // namespace models

namespace showcase {

sim::playeranim::AnimInput stance_change_pose(float x) {
  sim::playeranim::AnimInput input;
  input.speed = 100.0f;
  input.moving = true;
  input.stance = x < 0.4f ? 2 : 1;
  input.weapon_anim_type = kPoseWeaponAnimType;
  return input;
}

std::size_t count_held_in_place(std::span<const models::ShowcaseEntry> entries) {
  return static_cast<std::size_t>(std::ranges::count_if(entries, models::attachments_in_place));
}

models::PlayerModelSet attach_weapon(models::PlayerModelSet set, const std::optional<std::string>& weapon_model) {
  std::optional<models::Attachment> held;
  if (weapon_model) held = models::Attachment{*weapon_model, std::string(kWeaponTag)};
  return models::attach_inhand(std::move(set), held, std::nullopt);
}

}  // namespace showcase
