#include "client/models/showcase.h"

#include <algorithm>

namespace models {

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

models::ModelRequest attach_weapon(models::ModelRequest request, const std::optional<std::string>& weapon_model) {
  std::optional<models::ModelAttachment> held;
  if (weapon_model) held = models::ModelAttachment{*weapon_model, std::string(kWeaponTag)};
  return models::attach_inhand(std::move(request), held, std::nullopt);
}

}  // namespace showcase
