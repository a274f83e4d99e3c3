// Rigs and poses. A Rig is the skeleton of a character or object assembled from one or more models (a body,
// a head that shares the body's bones, a weapon hung under a tag): one flat list of at most 255 bones, each
// after its parent, plus nine named bones that other code steers or reads. A Pose is the transform of every
// bone of a rig at one moment, from animation layers, an overlay set of layers, steering angles and the
// entity's placement. Poses have room for 255 bones and computing one allocates nothing, so the server can
// pose every player every frame:
//
//   const auto rig = sim::skel::rig::build(parts);            // once per model set
//   sim::skel::Pose pose;
//   sim::skel::rig::compute_pose(*rig, base_layers, overlay_layers, input, pose);
//   for (const auto& bone : sim::skel::rig::pose_slice(pose)) ...
//
// Also here: where a rig's tags are and where a turret's user stands. Beside it: animation sampling (anim.h),
// traces against posed models and the ground probe (trace.h), the eye position with bob and lean (view.h),
// and the angle and rotation math the whole simulation shares (math.h).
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

#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"
#include "sim/cm/trace_world.h"
#include "sim/skel/anim.h"
#include "sim/skel/math.h"

namespace sim::skel {

inline constexpr std::size_t kMaxBones = 255;

// One model of a rig.
struct RigPart {
  std::shared_ptr<const assets::zone::XModel> model;
  std::vector<std::string> bone_names;  // in the model's bone order, resolved by the caller
  // A bone of the earlier parts under which this part's root bones hang. Without one, a later part shares
  // the bones whose names the earlier parts already have.
  std::optional<std::string> attach_tag;
};

enum class BoneKind : std::uint8_t { Root = 0, Child = 1, Shared = 2 };

struct RigBone {
  BoneKind kind = BoneKind::Root;
  std::uint8_t shared_target = kNoBone;  // for a shared bone: the earlier bone it repeats
  std::uint8_t part = 0;
  std::uint8_t model_bone = 0;
  std::uint8_t parent = kNoBone;
};

// The bones other code steers or reads, found by name.
enum class SpecialBone : std::uint8_t {
  BackLow,
  BackMid,
  BackUp,
  Neck,
  Head,
  Pelvis,
  TagAim,
  TagAimAnimated,
  TagFlash,
};
inline constexpr std::array<std::string_view, 9> kSpecialBoneNames = {
    "back_low", "back_mid", "back_up", "neck", "head", "pelvis", "tag_aim", "tag_aim_animated", "tag_flash"};

struct BoneTransform {
  Quat quat = kIdentityQuat;
  Vec3 trans{};
};

struct Rig {
  std::vector<std::shared_ptr<const assets::zone::XModel>> models;  // one per part
  std::vector<RigBone> bones;
  std::vector<std::string> names;  // one per bone
  std::array<std::uint8_t, 9> special{kNoBone, kNoBone, kNoBone, kNoBone, kNoBone,
                                      kNoBone, kNoBone, kNoBone, kNoBone};
  // A child bone's rest transform under its parent, read from its model once (identity and zero where the
  // model's lists run short).
  std::vector<BoneTransform> base;

  std::uint8_t special_bone(SpecialBone which) const { return special[static_cast<std::size_t>(which)]; }
};

// One animation layer: bone_map[p] is the rig bone that the animation's part p drives (255: none).
struct AnimLayer {
  std::shared_ptr<const assets::zone::XAnimParts> anim;
  std::vector<std::uint8_t> bone_map;
  float time = 0;    // a fraction of the animation's length
  float weight = 0;  // 0 or less: skipped
};

struct PoseInput {
  static constexpr std::uint8_t kSteerAim = 1;  // the aim and flash tags are steered

  std::uint8_t flags = 0;
  std::array<float, 2> aim{};  // pitch, yaw of tag_aim and tag_aim_animated
  float flash_pitch = 0;       // of tag_flash
  // back_low, back_mid, back_up, neck, head, pelvis
  std::array<Angles, 6> steering{};
  Angles root_angles{};
  Vec3 root_position{};
};

struct Pose {
  std::size_t count = 0;
  std::array<BoneTransform, kMaxBones> bones{};
};

namespace rig {

// The rig of the parts, or why not: a model whose names do not match its bones, more than 255 bones, or a
// bone whose parent does not come before it in its own model.
std::expected<Rig, std::string> build(std::span<const RigPart> parts);

// The first bone whose name equals the given one ignoring ASCII case.
std::optional<std::uint8_t> find_bone(const Rig& rig, std::string_view name);

// Blends a layer's bone transform into the one gathered so far (translations divided by their weight sums);
// a layer with neither rotation nor translation leaves the base as it is.
BoneAccumulator blend_bone(const BoneAccumulator& base, const BoneAccumulator& layer, float weight);

void compute_pose(const Rig& rig, std::span<const AnimLayer> base_layers, std::span<const AnimLayer> overlay_layers,
                  const PoseInput& input, Pose& pose);
void compute_base_pose(const Rig& rig, std::span<const AnimLayer> layers, const PoseInput& input, Pose& pose);

std::span<const BoneTransform> pose_slice(const Pose& pose);

// Where the named bone of an entity is with its model at rest and its aim tags steered by the aim triple
// (aim pitch, aim yaw, flash pitch); none when the rig has no such bone.
std::optional<Vec3> tag_position(const Rig& rig, const Vec3& aim, std::string_view bone_name, const Vec3& origin,
                                 const Angles& angles);

struct Turret {
  const Rig* rig = nullptr;
  Vec3 origin{};
  Angles centre{};  // the turret's own angles, the middle of its arcs
};

// Where a player using the turret stands: below its tag_player with the gun turned as far toward the view
// angles as the arcs (half-widths of pitch and yaw around the reference angles) allow, dropped onto the
// ground or by the fallback drop; none when the turret's model has no tag_player.
std::optional<Vec3> turret_player_position(const Turret& turret, const cm::TraceWorld& world, const Angles& view_angles,
                                           const Angles& reference_angles, const std::array<float, 2>& half_widths,
                                           float fallback_drop, std::uint16_t pass_entity);

}  // namespace rig
}  // namespace sim::skel
