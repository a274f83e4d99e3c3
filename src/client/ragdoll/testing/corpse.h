// Corpses for the ragdoll tests and benchmarks: a chain of bones along +x with a configuration that makes
// capsules of its links, and the test kit's player model (its body and head, the head's neck merged into the
// body's) standing upright, with a ragdoll.cfg that fits it.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "client/ragdoll/config.h"
#include "client/ragdoll/ragdoll.h"
#include "testkit/content/player_models.h"

namespace ragdoll::testing {

struct Corpse {
  SkeletonInfo skeleton;
  RagdollSpawn input;
};

// `count` bones "bone0", "bone1", … `spacing` apart along +x, `height` above the origin, each the parent of
// the next, unturned; the base pose is the current one and nothing moved in the animation.
inline Corpse chain(std::size_t count, float spacing = 10, float height = 20, const Vec3& origin = {}) {
  Corpse corpse;
  for (std::size_t i = 0; i < count; ++i) {
    corpse.skeleton.names.push_back("bone" + std::to_string(i));
    corpse.skeleton.parents.push_back(i == 0 ? std::nullopt : std::optional<std::size_t>(i - 1));
    corpse.skeleton.joined_to.push_back(std::nullopt);
    corpse.input.current_pose.push_back({{0, 0, 0, 1}, {spacing * static_cast<float>(i), 0, height}});
  }
  corpse.input.base_pose = corpse.input.current_pose;
  corpse.input.origin = origin;
  return corpse;
}

// A body from bone k to bone k + 1 for each k below `bodies`, each hanging from the one before by a ball joint
// with no limits.
inline RagdollConfig chain_config(std::size_t bodies, float radius = 2, float centre = 0.5f, float mass = 1) {
  RagdollConfig config;
  for (std::size_t k = 0; k < bodies; ++k) {
    config.bones.push_back({.parent = k == 0 ? std::nullopt : std::optional<std::size_t>(k - 1),
                            .start_bone = "bone" + std::to_string(k),
                            .end_bone = "bone" + std::to_string(k + 1),
                            .radius = radius,
                            .centre = centre,
                            .mass = mass});
    if (k > 0) config.joints.push_back({.limits = {}, .body = k});
  }
  return config;
}

// The player model's bones: the body's, then the head's; the head's root "neck" is merged into the body's.
// Every bone's x axis points along its limb: up the spine and neck, down the legs.
inline Corpse humanoid(const Vec3& origin = {}, float yaw = 0) {
  Corpse corpse;
  std::vector<testkit::ModelBone> bones = testkit::player_body_bones();
  const std::size_t body_count = bones.size();
  for (testkit::ModelBone& bone : testkit::player_head_bones()) bones.push_back(bone);
  const float half = std::sqrt(0.5f);
  const Quat up{0, -half, 0, half};
  const Quat down{0, half, 0, half};
  std::vector<Vec3> at(bones.size());
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const bool head_part = i >= body_count;
    const std::size_t first = head_part ? body_count : 0;
    const std::size_t parent = first + bones[i].parent;
    const bool root = i == first;
    corpse.skeleton.names.push_back(bones[i].name);
    corpse.skeleton.parents.push_back(root || i == parent ? std::nullopt : std::optional<std::size_t>(parent));
    corpse.skeleton.joined_to.push_back(std::nullopt);
    at[i] = root || i == parent ? bones[i].offset : sim::add(at[parent], bones[i].offset);
  }
  // The head's "neck" is the body's.
  for (std::size_t i = 0; i < body_count; ++i) {
    if (bones[i].name == bones[body_count].name) {
      corpse.skeleton.joined_to[body_count] = i;
      at[body_count] = at[i];
      for (std::size_t j = body_count + 1; j < bones.size(); ++j) at[j] = sim::add(at[i], bones[j].offset);
    }
  }
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const bool leg = bones[i].name.starts_with("j_hip");
    const bool limb = leg || at[i][2] > 0;
    corpse.input.current_pose.push_back({limb ? (leg ? down : up) : Quat{0, 0, 0, 1}, at[i]});
  }
  corpse.input.base_pose = corpse.input.current_pose;
  corpse.input.origin = origin;
  corpse.input.yaw = yaw;
  return corpse;
}

// Pelvis, torso (to the head), two legs to the ground; the spine bends, the neck eases back into place.
inline constexpr const char* kHumanoidConfig =
    "ragdoll_bone 1 pelvis back_mid 6 0.5 10 x -1 0\n"
    "ragdoll_bone 1 back_mid head 6 0.5 10 x 0 0\n"
    "ragdoll_bone 1 j_hip_le tag_origin 4 0.5 6 x 0 0\n"
    "ragdoll_bone 1 j_hip_ri body_root 4 0.5 6 x 0 1\n"
    "ragdoll_joint 1 1 ball\n"
    "ragdoll_limit 1 0 y 1 -30 60\n"
    "ragdoll_limit 1 0 x 1 -20 20\n"
    "ragdoll_joint 1 2 hinge\n"
    "ragdoll_limit 1 1 y 1 -10 90\n"
    "ragdoll_joint 1 3 hinge\n"
    "ragdoll_limit 1 2 -y 1 -10 90\n"
    "ragdoll_selfpair 1 2 3\n"
    "ragdoll_baselerp_bone 1 neck 100 1\n";

}  // namespace ragdoll::testing
