// What the renderer draws of a character or object: a ModelRequest (library.h) becomes a shared skeleton
// with its animation set and a per-entity PlayerModel that animates, or a shared PosedModel at rest, and
// every frame a list of ModelPart records, one per model with its bones in model space, its placement and
// its hidden bones. Rigs and posed models are built once per (model, attachment list) and cached in the
// library; a frame only poses, copies transforms into the records and composes tags. Only the client uses
// it.
//
//   auto player = models::composite_skeleton(library, request);        // once per entity and model set
//   models::animate_player(*player, frame_seconds, input);             // every frame
//   models::place_held_models(*player, origin, player->yaw, sim::skel::rig::pose_slice(player->pose), parts);
//   if (auto flash = models::tag_transform(parts, library, "tag_flash")) ...
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/models/library.h"
#include "sim/playeranim/choice.h"
#include "sim/playeranim/state.h"
#include "sim/skel/rig.h"

namespace models {

using sim::skel::BoneTransform;
using Vec3 = std::array<float, 3>;
using XModelHandle = std::shared_ptr<const assets::zone::XModel>;

// 128 bits, one per bone: bone j is the bit of weight 2^(31 - j mod 32) in word j / 32.
using HiddenMask = std::array<std::uint32_t, 4>;
inline constexpr std::size_t kMaskBones = 128;
constexpr bool is_hidden(const HiddenMask& mask, std::size_t bone) {
  return bone < kMaskBones && (mask[bone / 32] & (0x80000000u >> (bone % 32))) != 0;
}
// A bone at 128 or above has no bit and is left alone.
constexpr void set_hidden(HiddenMask& mask, std::size_t bone) {
  if (bone < kMaskBones) mask[bone / 32] |= 0x80000000u >> (bone % 32);
}

// A model at rest: the main model, then each attachment, each with its bones in model space from the base
// pose of their joined rig.
struct PosedModel {
  std::vector<XModelHandle> models;
  std::vector<std::vector<BoneTransform>> transforms;  // one list per model
  sim::skel::Rig rig;
};

// A model placed at a tag bone of the skeleton that carries it.
struct HeldModel {
  std::shared_ptr<const PosedModel> posed;
  XModelHandle model;
  content::SharedNames bone_names;
  std::string tag;
};

struct PlayerModel {
  std::vector<XModelHandle> parts;  // the main model and the joined attachments, in request order
  std::vector<HeldModel> held;
  sim::skel::Pose previous_pose;
  sim::playeranim::PlayerAnimState anim_state;
  std::shared_ptr<const PlayerRig> rig;
  sim::skel::Pose pose;
  HiddenMask hidden{};  // over the pose's bones; the client game state copies the entity's bits in
  Vec3 newest_origin{};
  Vec3 previous_origin{};
  Vec3 step_origin{};  // the origin and yaw of the step before
  float step_yaw = 0;
  float frame_time = 0;
  float yaw = 0;  // degrees
};

// One model as the renderer takes it.
struct ModelPart {
  std::optional<std::uint64_t> link;  // 0 on the two view-model parts, absent otherwise
  std::vector<BoneTransform> transforms;
  XModelHandle model;
  HiddenMask hidden{};
  Vec3 origin{};
  Vec3 angles{};  // pitch, yaw, roll in degrees
  float scale = 1.0f;
  Vec3 lighting_origin{};
  std::uint8_t view_model = 0;
  std::uint8_t casts_shadow = 0;
};

// A tag's place in the world.
struct TagPlacement {
  std::array<Vec3, 3> axes{};  // forward, left, up
  Vec3 origin{};
  bool operator==(const TagPlacement&) const = default;
};

// A pose of 255 identity transforms.
sim::skel::Pose identity_pose();

// Errors: "model {} not loaded", "model {} has no bone names" or the rig builder's text. A built rig is
// cached; a failure is not.
std::expected<PlayerModel, std::string> composite_skeleton(ModelLibrary& library, const ModelRequest& request);
std::expected<std::shared_ptr<const PosedModel>, std::string> posed_instance(ModelLibrary& library,
                                                                             std::string_view model,
                                                                             std::span<const ModelAttachment> attachments);

// One animation step: the previous pose kept, the animation state advanced and the skeleton posed.
void animate_player(PlayerModel& player, float frame_time, const sim::playeranim::AnimInput& input);

// The player's parts into `parts` (its vectors reused): main parts first, then held models. `transforms` is
// the player's own pose, or a ragdoll's. A held model whose tag bone is missing sits at the origin.
void place_held_models(const PlayerModel& player, const Vec3& origin, float yaw,
                       std::span<const BoneTransform> transforms, std::vector<ModelPart>& parts);
std::vector<ModelPart> place_held_models(const PlayerModel& player, const Vec3& origin, float yaw,
                                         std::span<const BoneTransform> transforms);

std::vector<ModelPart> part_instances(const PosedModel& posed, const Vec3& origin, const Vec3& angles,
                                      const HiddenMask& hidden);
std::vector<ModelPart> animated_part_instances(const PosedModel& posed, const Vec3& root_placement, const Vec3& origin,
                                               const Vec3& angles, const HiddenMask& hidden);

// A tag (ASCII case ignored) of the first held model, in the world; none without a held model, its tag bone
// or the tag.
std::optional<TagPlacement> held_tag_transform(const PlayerModel& player, const Vec3& origin, std::string_view tag);
// The first part, in list order, whose model has a bone of that name (ASCII case ignored).
std::optional<TagPlacement> tag_transform(std::span<const ModelPart> parts, const ModelLibrary& library,
                                          std::string_view tag);
// Whether every held model's part starts exactly at its tag bone.
bool held_models_at_tags(const PlayerModel& player, const Vec3& origin, float yaw);

// Where the "j_head" bone (exact name) of the current pose is, turned by the model's yaw; none without it.
std::optional<Vec3> head_position(const PlayerModel& player, const Vec3& origin);

// A bone's model-space transform carried into the world by a placement (angles in degrees, origin).
TagPlacement place_transform(const BoneTransform& local, const Vec3& origin, const Vec3& angles);

// The transform `bone` under the tag: rotation tag × bone, translation tag + bone turned by the tag.
BoneTransform compose_on_tag(const BoneTransform& tag, const BoneTransform& bone);

}  // namespace models
