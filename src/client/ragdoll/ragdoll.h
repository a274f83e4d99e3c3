// A corpse's ragdoll: rigid capsules made from the bones the ragdoll.cfg names, tied together by joints that
// bend within their limits, falling through the map's collision world. It starts where the corpse's animation
// left the bones, moving as the corpse and its last animation frame moved, and is stepped once per client
// frame by a position-based solver (every constraint moves positions and rotations; velocities follow from how
// far the bodies moved). Every skeleton bone rides on one body, so the corpse's models are drawn from it.
// Everything is on the client's main thread; a ragdoll belongs to one corpse.
//
//   std::optional<ragdoll::Ragdoll> doll = ragdoll::spawn(input, skeleton, config);
//   ragdoll::step(*doll, frame_seconds, world);
//   models::place_held_models(..., ragdoll::root_point(*doll), ragdoll::yaw_degrees(*doll), ragdoll::pose(*doll, bones));
//
// The step, the pose and the explosion allocate nothing. Built without fast-math and without contraction (as
// the simulation is), a replay gives the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/ragdoll/config.h"
#include "client/ragdoll/floor_lift.h"
#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"
#include "sim/skel/math.h"

namespace ragdoll {

using sim::Vec3;
using Quat = sim::skel::Quat;

// A rotation followed by a translation, as in a pose.
struct BoneTransform {
  Quat rotation{0, 0, 0, 1};
  Vec3 translation{};
  bool operator==(const BoneTransform&) const = default;
};

// The skeleton as the ragdoll sees it. The source of a bone is its joined_to bone when that is set and less
// than the bone count, else the bone itself.
struct SkeletonInfo {
  std::vector<std::string> names;
  std::vector<std::optional<std::size_t>> parents;
  std::vector<std::optional<std::size_t>> joined_to;  // a merged bone of an attached model; it has no parent
};

struct RagdollSpawn {
  std::vector<BoneTransform> current_pose;  // model space
  std::vector<BoneTransform> base_pose;     // model space
  std::optional<std::vector<BoneTransform>> previous_pose;
  Vec3 previous_origin{};
  float previous_yaw = 0;  // degrees
  float interval = 0;      // seconds from the previous pose to the current one
  RagdollTuning tuning;
  Vec3 origin{};  // the corpse's feet
  float yaw = 0;  // degrees
  Vec3 velocity{};
};

struct RagdollImpact {
  std::uint32_t pending = 0;  // the owner sets it back to 0 once it has played the sound
  Vec3 point{};
  Vec3 normal{};
  float strength = 0;  // approach speed × total mass
};

// One capsule. Its own frame's x axis runs from its start bone to its end bone; `orientation`, `position`,
// `radius` and `points` (the start point, the middle and the end point) are what the floor lift reads.
struct RagdollBody : Body {
  Quat previous_rotation{0, 0, 0, 1};
  Quat flip_rotation{0, 0, 0, 1};
  Vec3 start_point{};
  Vec3 end_point{};
  Vec3 previous_position{};
  Vec3 velocity{};
  Vec3 spin{};  // world axes
  float inv_mass = 0;
  Vec3 inv_inertia{};  // about the body's own x, y, z
};

enum class JointKind : std::uint8_t { Ball, Hinge };

struct RagdollJoint {
  Quat rest_rotation{0, 0, 0, 1};
  std::size_t parent = 0;
  std::size_t child = 0;
  Vec3 parent_anchor{};
  Vec3 child_anchor{};
  Vec3 minimum{};
  Vec3 maximum{};
  Vec3 hinge_axis{0, 0, 1};
  float damping = 0;
  std::array<bool, 3> limited{};
  JointKind kind = JointKind::Ball;
};

// Where a skeleton bone sits on its body.
struct BoneAttachment {
  Quat rotation{0, 0, 0, 1};
  Vec3 offset{};
  std::size_t body = 0;
};

// A bone that eases into its base-pose place relative to a body's start bone.
struct LerpBone {
  Quat rotation{0, 0, 0, 1};
  Vec3 offset{};
  std::size_t bone = 0;
  std::size_t body = 0;
  float time = 0;  // seconds; 0 pins it
};

struct Ragdoll {
  RagdollTuning tuning;
  RagdollImpact impact;
  Quat yaw_rotation{0, 0, 0, 1};
  std::uint64_t random_state = 1;
  std::vector<RagdollBody> bodies;
  std::vector<RagdollJoint> joints;
  std::vector<std::pair<std::size_t, std::size_t>> self_pairs;
  std::vector<BoneAttachment> attachments;  // one per skeleton bone
  std::vector<std::optional<std::size_t>> joined_to;
  std::vector<LerpBone> lerp_bones;
  std::vector<std::optional<std::size_t>> lerp_index;  // one per skeleton bone
  float time_since_spawn = 0;
  float simulation_age = 0;
  float step_accumulator = 0;
  float rest_time = 0;
  float impact_cooldown = 0;
  bool settled = false;
};

struct RagdollExplosion {
  float inner_radius = 0;
  float outer_radius = 0;
  float force = 0;
  Vec3 direction{};  // all zero: away from the centre
  bool horizontal = false;
};

// None when a configured bone or lerp bone is missing from the skeleton, a lerp bone names no body, the
// configuration has no bones or the poses are shorter than the skeleton; the corpse then keeps its animated
// pose. Nothing is logged.
std::optional<Ragdoll> spawn(const RagdollSpawn& input, const SkeletonInfo& skeleton, const RagdollConfig& config);

// The height every body is raised by so that its capsule clears the origin height (the floor lift).
float lift(std::span<const RagdollBody> bodies, float origin_height);

// Advances the ragdoll by a frame (at most 0.1 s of it) in fixed 1/60 s steps; a settled ragdoll stays.
void step(Ragdoll& ragdoll, float frame_seconds, const sim::cm::TraceWorld& world);

// How strongly the joints damp their relative spin at a simulation age: 1 at spawn, 0.1 at jointlerp_time,
// rising again after it (1 again at twice that time).
float joint_damping_factor(float simulation_age, float jointlerp_time);

// Moves one body by the positional correction `p` applied at the world offset `r` from its centre: the
// centre by p scaled with the inverse mass, the orientation by the moment r × p scaled with the inverse
// inertia in the body's own axes. Spelled out in f32 in a fixed order, so a replay gives the same bits.
void apply_correction(RagdollBody& body, const Vec3& r, const Vec3& p);
// Moves body a along +n at point_a and body b along -n at point_b, sharing `distance` by their generalised
// inverse masses.
void push_apart(std::span<RagdollBody> bodies, std::size_t a, const Vec3& point_a, std::size_t b, const Vec3& point_b,
                const Vec3& n, float distance);

// The world point of body 0's start bone, where the corpse's models are drawn.
Vec3 root_point(const Ragdoll& ragdoll);
// The spawn yaw in -180..180.
float yaw_degrees(const Ragdoll& ragdoll);
// One transform per skeleton bone, relative to the root point and the yaw, into `out` (as long as the
// skeleton: the ragdoll's attachment list).
void pose(const Ragdoll& ragdoll, std::span<BoneTransform> out);
std::vector<BoneTransform> pose(const Ragdoll& ragdoll);

// True when the explosion reached body 0 and so woke the ragdoll and pushed the bodies it reached.
bool explode(Ragdoll& ragdoll, const Vec3& centre, const RagdollExplosion& explosion);

}  // namespace ragdoll
