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

#include "sim/cm/vec3.h"
#include "sim/playeranim/choice.h"

namespace models {

// A model held at a tag of the model that carries it.
struct Attachment {
  std::string model;
  std::string tag;
  bool operator==(const Attachment&) const = default;
};

// What a client slot wears: its body model, its second list of models and what it carries.
struct PlayerModelSet {
  std::string model;
  std::vector<std::string> second;
  std::vector<Attachment> attachments;
  bool operator==(const PlayerModelSet&) const = default;
};

inline constexpr std::string_view kInhandTag = "tag_inhand";

// The set with its attachments replaced by `attachment` (when given) followed by `inhand` at "tag_inhand"
// (when given).
PlayerModelSet attach_inhand(PlayerModelSet set, const std::optional<Attachment>& attachment,
                             const std::optional<std::string>& inhand);

// A placement: origin then the three axes forward, left, up.
using Placement = std::array<float, 12>;

// One thing a placed showcase model holds, as the showcase found it after posing: the placement of the
// attached model on the posed body (none when the body does not show it) and the placement of its tag.
struct PlacedAttachment {
  Attachment attachment;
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

// The set holding the weapon's model in the right hand, or holding nothing when the weapon has no model.
models::PlayerModelSet attach_weapon(models::PlayerModelSet set, const std::optional<std::string>& weapon_model);

}  // namespace showcase
