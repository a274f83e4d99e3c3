// Player model sets and the model showcase: the showcase places player models of both teams, holds weapons
// in their right hands, poses them through the player animation rules and reports whether what they hold
// sits where its tags are. Only the client uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/models/library.h"
#include "sim/cm/vec3.h"
#include "sim/playeranim/choice.h"

namespace models {

// A placement: origin then the three axes forward, left, up.
using Placement = std::array<float, 12>;

// One thing a placed showcase model holds, as the showcase found it after posing: the placement of the
// attached model on the posed body (none when the body does not show it) and the placement of its tag.
struct PlacedAttachment {
  ModelAttachment attachment;
  std::optional<Placement> posed;
  Placement tag{};
};

// One placed model of the showcase.
struct ShowcaseEntry {
  sim::Vec3 origin{};
  std::vector<PlacedAttachment> attachments;
};

// True when the entry holds something and each held model was found sitting exactly, value for value, on
// its tag.
bool attachments_in_place(const ShowcaseEntry& entry);

}  // namespace models

namespace showcase {

// The tag a showcase model holds its weapon at.
inline constexpr std::string_view kWeaponTag = "tag_weapon_right";
// The weapon animation type every showcase pose gives its model.
inline constexpr std::int32_t kPoseWeaponAnimType = 4;

// The pose "stance change" (speed 100) at pose time `x`: moving, prone before 0.4, crouched from then on.
sim::playeranim::AnimInput stance_change_pose(float x);

// How many entries hold all they carry in place; the showcase reports it right after placing its models.
std::size_t count_held_in_place(std::span<const models::ShowcaseEntry> entries);

// The request holding the weapon's model in the right hand, or holding nothing when the weapon has no model.
models::ModelRequest attach_weapon(models::ModelRequest request, const std::optional<std::string>& weapon_model);

}  // namespace showcase
