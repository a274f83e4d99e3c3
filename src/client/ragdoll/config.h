// What ragdolls are made of: the install's ragdoll.cfg, read once per map into a RagdollConfig (which bones
// become capsules, how they are joined, how far the joints bend, which bodies push each other apart and which
// bones ease back into their base pose), and the seven ragdoll dvars, read every frame into a RagdollTuning.
// Reading the file never fails: a line it cannot use is dropped. Only the client uses it.
//
//   const ragdoll::RagdollConfig config = ragdoll::parse_config(text);
//   const ragdoll::RagdollTuning tuning = ragdoll::read_dvars(dvars);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/input/cvar.h"

namespace ragdoll {

// One body: a capsule from `start_bone` to `end_bone`, hanging from an earlier body.
struct BoneSpec {
  std::optional<std::size_t> parent;
  std::string start_bone;
  std::string end_bone;
  float radius = 0;
  float centre = 0;  // fraction of the length from start to end
  float mass = 0;    // above 0
  bool flip = false;
  bool operator==(const BoneSpec&) const = default;
};

struct JointLimit {
  std::array<float, 3> axis{};
  float value = 0;
  float minimum = 0;  // radians, within -π..π
  float maximum = 0;
  bool operator==(const JointLimit&) const = default;
};

inline constexpr std::size_t kMaxJointLimits = 3;
inline constexpr std::uint8_t kJointBall = 0;
inline constexpr std::uint8_t kJointHinge = 1;

struct JointSpec {
  std::vector<JointLimit> limits;  // at most kMaxJointLimits
  std::size_t body = 0;            // at least 1: body 0 has no parent to be joined to
  std::uint8_t kind = kJointBall;
  bool operator==(const JointSpec&) const = default;
};

struct LerpBoneSpec {
  std::string bone;
  std::size_t body = 0;
  std::uint32_t time = 0;  // ms; 0 pins the bone
  bool operator==(const LerpBoneSpec&) const = default;
};

inline constexpr std::size_t kMaxLerpBones = 9;

struct RagdollConfig {
  std::vector<BoneSpec> bones;
  std::vector<JointSpec> joints;
  std::vector<std::pair<std::size_t, std::size_t>> self_pairs;
  std::vector<LerpBoneSpec> lerp_bones;  // at most kMaxLerpBones
  bool operator==(const RagdollConfig&) const = default;
};

struct RagdollTuning {
  std::size_t max_simulating = 16;
  float max_life = 4.5f;        // seconds
  float jointlerp_time = 3.0f;  // seconds
  float explode_force = 18000.0f;
  float explode_upbias = 0.8f;
  float self_collision_scale = 1.2f;
  float rotvel_scale = 1.0f;
  bool operator==(const RagdollTuning&) const = default;
};

// Lines are cut at "//"; a line needs its keyword and the word "1". A limit whose minimum lies above its
// maximum, or whose bounds are not numbers, is dropped like any other line it cannot use, so the solver only
// ever sees limits it can hold. A skipped ragdoll_bone line is logged at debug level.
RagdollConfig parse_config(std::string_view text);

// The cheat-protected dvars keep their defaults while sv_cheats is 0; values that are no finite number keep
// theirs too, and the rest are clamped to their ranges.
RagdollTuning read_dvars(const input::DvarTable& dvars);

}  // namespace ragdoll
