/*
 * Turns weighted animation layers into a world transform for each bone of a rig. Base and overlay
 * layers are summed into separate accumulators, the overlay is blended over the base bone by bone,
 * and one walk in index order then composes bones with their parents' finished transforms. The
 * walk needs parents and shared targets to have lower indices than the bones that use them,
 * because it reads pose.bones entries written earlier in the same call.
 */
#include <cmath>

#include "sim/skel/rig.h"

namespace sim::skel::rig {
namespace {

using Accumulators = std::array<BoneAccumulator, kMaxBones>;

// Steering rows of bones: the six steering triples, then the aim tags and the flash tag.
constexpr std::uint8_t kNotSteered = 255;
constexpr std::uint8_t kSteerAim = 6;
constexpr std::uint8_t kSteerFlash = 7;

void accumulate(std::span<const AnimLayer> layers, std::span<BoneAccumulator> sums) {
  for (const AnimLayer& layer : layers) {
    // Written as a negated comparison so that a NaN weight is skipped too.
    if (!(layer.weight > 0) || layer.anim == nullptr) continue;
    skel_anim::sample_part(*layer.anim, layer.bone_map, layer.time, layer.weight, sums);
  }
}

BoneTransform compose(const BoneTransform& parent, const Quat& quat, const Vec3& trans) {
  return {quat_normalized(quat_multiply(parent.quat, quat)), add(parent.trans, quat_rotate(parent.quat, trans))};
}

}  // namespace

// Each side is first reduced to a unit rotation and a mean translation, so the mix depends on the
// given weight and not on how much layer weight either side gathered. A base sum of (4, 0, 0) with
// weight 2 and a layer sum of (6, 0, 0) with weight 1, mixed at 0.25, give x = 0.75 * 2 + 0.25 * 6
// = 3.
BoneAccumulator blend_bone(const BoneAccumulator& base, const BoneAccumulator& layer, float weight) {
  const float layer_length = quat_dot(layer.quat, layer.quat);
  // A bone the layer did not touch keeps its base sums whole instead of fading towards zero.
  if (layer_length == 0 && layer.weight == 0) return base;
  const auto normalised = [](const BoneAccumulator& b, float length) {
    Quat q = b.quat;
    if (length > 0) {
      const float inverse = 1.0f / std::sqrt(length);
      for (float& c : q) c *= inverse;
    }
    const Vec3 t = b.weight != 0 ? Vec3{b.trans[0] / b.weight, b.trans[1] / b.weight, b.trans[2] / b.weight} : b.trans;
    return std::pair{q, t};
  };
  const float base_length = quat_dot(base.quat, base.quat);
  const auto [layer_quat, layer_trans] = normalised(layer, layer_length);
  const auto [base_quat, base_trans] = normalised(base, base_length);
  BoneAccumulator out = base;
  if (layer_length > 0) {
    if (base_length > 0) {
      // Along the shorter arc: q and -q are the same rotation.
      const float s = quat_dot(layer_quat, base_quat) < 0 ? -weight : weight;
      for (int i = 0; i < 4; ++i) out.quat[i] = s * layer_quat[i] + (1 - weight) * base_quat[i];
    } else {
      // With no base rotation to mix with, the layer's is taken in full whatever the weight.
      out.quat = layer_quat;
    }
  }
  if (layer.weight != 0) {
    if (base.weight != 0) {
      for (int i = 0; i < 3; ++i) out.trans[i] = (1 - weight) * base_trans[i] + weight * layer_trans[i];
    } else {
      out.trans = layer_trans;
    }
    // The translation is already a mean, so a weight of 1 keeps the later division from changing
    // it.
    out.weight = 1;
  }
  return out;
}

void compute_pose(const Rig& rig, std::span<const AnimLayer> base_layers, std::span<const AnimLayer> overlay_layers,
                  const PoseInput& input, Pose& pose) {
  const std::size_t count = rig.bones.size() < kMaxBones ? rig.bones.size() : kMaxBones;
  Accumulators sums;  // zeroed by construction
  accumulate(base_layers, std::span(sums.data(), count));

  float overlay_weight = 0;
  for (const AnimLayer& layer : overlay_layers) {
    if (layer.weight > 0) overlay_weight += layer.weight;
  }
  // Overlays of 0.3 and 0.4 take 0.7 of the result; 0.8 and 0.6 are held at 1, as a larger sum
  // would give the base a negative share in blend_bone.
  if (overlay_weight > 1) overlay_weight = 1;
  if (overlay_weight > 0) {
    Accumulators overlay;
    accumulate(overlay_layers, std::span(overlay.data(), count));
    for (std::size_t b = 0; b < count; ++b) sums[b] = blend_bone(sums[b], overlay[b], overlay_weight);
  }

  std::array<std::uint8_t, kMaxBones> steer;
  steer.fill(kNotSteered);
  for (std::size_t row = 0; row < 6; ++row) {
    const std::uint8_t b = rig.special[row];
    if (b < count) steer[b] = static_cast<std::uint8_t>(row);
  }
  // These writes come after the six rows, so a bone named in both follows the aim, and the flash
  // tag wins over an aim tag on the same bone.
  if ((input.flags & PoseInput::kSteerAim) != 0) {
    for (const SpecialBone which : {SpecialBone::TagAim, SpecialBone::TagAimAnimated}) {
      if (const std::uint8_t b = rig.special_bone(which); b < count) steer[b] = kSteerAim;
    }
    if (const std::uint8_t b = rig.special_bone(SpecialBone::TagFlash); b < count) steer[b] = kSteerFlash;
  }

  pose.count = count;
  const Quat root = quat_normalized(angles_to_quat(input.root_angles));
  const Quat root_inverse = quat_conjugate(root);
  for (std::size_t b = 0; b < count; ++b) {
    const RigBone& bone = rig.bones[b];
    BoneTransform& world = pose.bones[b];
    if (bone.kind == BoneKind::Shared) {
      // Copying the finished transform keeps both bones identical, steering included, and children
      // of this bone can use it as an ordinary parent.
      world = pose.bones[bone.shared_target];
      continue;
    }
    const BoneAccumulator& sum = sums[b];
    const bool animated = quat_dot(sum.quat, sum.quat) > 0;
    const Vec3 moved = sum.weight != 0 ? Vec3{sum.trans[0] / sum.weight, sum.trans[1] / sum.weight,
                                              sum.trans[2] / sum.weight}
                                       : Vec3{};
    if (bone.kind == BoneKind::Root) {
      BoneTransform local{animated ? quat_normalized(sum.quat) : kIdentityQuat, moved};
      // Bone 0 is placed by the input alone; what the layers hold for it is dropped.
      if (b == 0) local = {root, input.root_position};
      world = bone.parent == kNoBone ? local : compose(pose.bones[bone.parent], local.quat, local.trans);
      continue;
    }
    const BoneTransform& parent = pose.bones[bone.parent];
    const BoneTransform& rest = rig.base[b];
    if (const std::uint8_t row = steer[b]; row != kNotSteered) {
      const Angles angles = row < 6             ? input.steering[row]
                            : row == kSteerAim ? Angles{input.aim[0], input.aim[1], 0}
                                               : Angles{input.flash_pitch, 0, 0};
      // The steering turn is given in the root's frame and applied on top of the parent.
      const Quat turn = quat_normalized(angles_to_quat(angles));
      // Wrapping the turn in root and its inverse moves its axis into the world. With the root at
      // yaw 90, a pitch turn about +y becomes one about -x, still the root's own side axis. The
      // bone's animated and rest rotations are not used, so a zero turn leaves the parent's
      // rotation.
      world.quat = quat_multiply(quat_multiply(quat_multiply(root, turn), root_inverse), parent.quat);
      world.trans = add(parent.trans, quat_rotate(parent.quat, rest.trans));
      continue;
    }
    // An animated rotation replaces the rest rotation, while an animated translation is added to
    // the rest offset.
    world = compose(parent, animated ? quat_normalized(sum.quat) : rest.quat, add(rest.trans, moved));
  }
}

void compute_base_pose(const Rig& rig, std::span<const AnimLayer> layers, const PoseInput& input, Pose& pose) {
  compute_pose(rig, layers, {}, input, pose);
}

// The span points into the pose, so it must not outlive it.
std::span<const BoneTransform> pose_slice(const Pose& pose) {
  return std::span<const BoneTransform>(pose.bones.data(), pose.count < kMaxBones ? pose.count : kMaxBones);
}

}  // namespace sim::skel::rig
