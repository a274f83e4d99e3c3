/*
 * Builds a ragdoll from a corpse's poses and the configuration. The configured bones become bodies
 * in world space, which are then lifted together; joints and attachments are measured against the
 * lifted bodies, so the lift has to come before them. The starting velocities compare the unlifted
 * pose with the previous one, so the lift does not count as motion. A failure returns nothing, and
 * the half-built ragdoll is dropped.
 */
#include "client/ragdoll/ragdoll.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "client/ragdoll/body_math.h"
#include "util/ascii.h"
#include "util/check.h"

namespace ragdoll {
namespace {

using detail::quat_conjugate;
using detail::quat_multiply;
using detail::quat_normalized;
using detail::quat_rotate;
using detail::quat_unrotate;

constexpr float kLargestSpeed = 1500;
// A half turn about z, which points a body's x axis the opposite way along its start bone.
constexpr Quat kFlip{0, 0, 1, -4.371139e-08f};
constexpr float kPi = std::numbers::pi_v<float>;

// Quaternions take the half angle: 90 degrees gives sin 45 and cos 45, about 0.707 each.
Quat yaw_quat(float degrees) {
  const float half = degrees * 0.017453292f * 0.5f;
  return {0, 0, std::sin(half), std::cos(half)};
}

BoneTransform to_world(const BoneTransform& model, const Quat& yaw, const Vec3& origin) {
  return {quat_multiply(yaw, quat_normalized(model.rotation)), sim::add(origin, quat_rotate(yaw, model.translation))};
}

// Compares names without regard to case; the first match wins when names repeat.
std::optional<std::size_t> find_bone(const SkeletonInfo& skeleton, std::string_view name) {
  for (std::size_t i = 0; i < skeleton.names.size(); ++i) {
    if (util::iequals(skeleton.names[i], name)) return i;
  }
  return std::nullopt;
}

// What construction keeps of a body beside the body itself.
struct BodyBuild {
  std::size_t own_bone = 0;
  Vec3 start_bone_position{};  // world, before the lift
  // The start bone's base-pose rotation with the body's flip, in model space. The yaw is left out,
  // which does no harm because joints use just the difference between two of these.
  Quat base_frame{0, 0, 0, 1};
};

struct Skeleton {
  const SkeletonInfo& info;
  std::size_t count;

  // An index at or past the count falls back to the bone itself. The pose applies the same rule,
  // and the two have to agree.
  std::size_t source(std::size_t bone) const {
    const auto& joined = info.joined_to[bone];
    return joined && *joined < count ? *joined : bone;
  }
  std::optional<std::size_t> parent(std::size_t bone) const {
    const auto& p = bone < info.parents.size() ? info.parents[bone] : std::nullopt;
    if (!p || *p >= count) return std::nullopt;
    return p;
  }
};

// Gives none when the joint's body or that body's parent does not exist; spawn then leaves the
// joint out and carries on.
std::optional<RagdollJoint> build_joint(const JointSpec& spec, const RagdollConfig& config,
                                        std::span<const RagdollBody> bodies, std::span<const BodyBuild> builds,
                                        float lift_height) {
  const std::size_t j = spec.body;
  if (j >= bodies.size() || !config.bones[j].parent || *config.bones[j].parent >= bodies.size()) return std::nullopt;
  const std::size_t p = *config.bones[j].parent;
  RagdollJoint joint;
  joint.parent = p;
  joint.child = j;
  Vec3 anchor = builds[j].start_bone_position;
  // The bodies are already lifted but the stored bone position is not. Without this the anchors
  // would sit too low by the lift.
  anchor[2] += lift_height;
  // Both anchors are the same world point seen from the two bodies, so the joint starts with no
  // gap to close.
  joint.parent_anchor = quat_unrotate(bodies[p].orientation, sim::sub(anchor, bodies[p].position));
  joint.child_anchor = quat_unrotate(bodies[j].orientation, sim::sub(anchor, bodies[j].position));
  // Taken from the base pose, so a corpse that died with a bent limb does not get that bend as its
  // rest.
  joint.rest_rotation = quat_normalized(quat_multiply(quat_conjugate(builds[p].base_frame), builds[j].base_frame));
  joint.minimum = {-kPi, -kPi, -kPi};
  joint.maximum = {kPi, kPi, kPi};
  joint.kind = spec.kind == kJointHinge ? JointKind::Hinge : JointKind::Ball;
  // A joint without limits, hinge or ball, gets a quarter turn either way about z and no damping.
  if (spec.limits.empty()) {
    joint.minimum[2] = -kPi / 2;
    joint.maximum[2] = kPi / 2;
    joint.limited[2] = true;
    return joint;
  }
  float largest = 0;
  for (const JointLimit& limit : spec.limits) largest = std::max(largest, limit.value);
  // The largest value among the limits sets the damping: 0.2 gives 3. Negative values count as
  // zero.
  joint.damping = 15 * largest;
  if (joint.kind == JointKind::Hinge) {
    // A hinge reads its range from the first limit alone and keeps it in slot 2, whatever its axis
    // is.
    const JointLimit& first = spec.limits.front();
    joint.hinge_axis = first.axis;
    joint.minimum[2] = first.minimum;
    joint.maximum[2] = first.maximum;
    return joint;
  }
  for (const JointLimit& limit : spec.limits) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // The first non-zero component picks the axis. A negative one mirrors the range: -0.2 to 0.5
      // about -x becomes -0.5 to 0.2 about x. A later limit on the same axis replaces an earlier
      // one.
      const float component = limit.axis[axis];
      if (component == 0) continue;
      joint.limited[axis] = true;
      joint.minimum[axis] = component > 0 ? limit.minimum : -limit.maximum;
      joint.maximum[axis] = component > 0 ? limit.maximum : -limit.minimum;
      break;
    }
  }
  return joint;
}

// The corpse's velocity on every body, plus the motion of the body's own bone over the animation's last frame.
void start_motion(Ragdoll& ragdoll, const RagdollSpawn& input, std::span<const BoneTransform> world_pose,
                  std::span<const BodyBuild> builds, std::size_t bone_count) {
  const Vec3 corpse_velocity = detail::capped(input.velocity, kLargestSpeed);
  // The interval bound keeps the divisions below from blowing up, and the size test keeps own_bone
  // inside the previous pose.
  const bool animated = input.previous_pose && input.interval > 0.0001f && input.previous_pose->size() >= bone_count;
  const Quat previous_yaw = yaw_quat(input.previous_yaw);
  for (std::size_t k = 0; k < ragdoll.bodies.size(); ++k) {
    RagdollBody& body = ragdoll.bodies[k];
    body.velocity = corpse_velocity;
    body.spin = {};
    if (!animated) continue;
    const std::size_t a = builds[k].own_bone;
    const BoneTransform& now = world_pose[a];
    const BoneTransform& before = (*input.previous_pose)[a];
    // The previous pose is placed with its own origin and yaw, so the corpse's turning shows up in
    // the bone's motion.
    const Vec3 previous_position = sim::add(input.previous_origin, quat_rotate(previous_yaw, before.translation));
    const Vec3 animation_velocity = sim::scale(sim::sub(now.translation, previous_position), 1.0f / input.interval);
    // A bone that jumped (a cut in the animation, a teleport) says nothing about how the body moved.
    if (sim::length(animation_velocity) > kLargestSpeed) continue;
    body.velocity = sim::add(corpse_velocity, animation_velocity);
    Quat previous_rotation = quat_multiply(previous_yaw, quat_normalized(before.rotation));
    // Without matching signs a small turn could read as nearly a full one the other way.
    if (sim::skel::quat_dot(previous_rotation, now.rotation) < 0) {
      previous_rotation = {-previous_rotation[0], -previous_rotation[1], -previous_rotation[2], -previous_rotation[3]};
    }
    const Quat delta = quat_normalized(quat_multiply(now.rotation, quat_conjugate(previous_rotation)));
    const Vec3 axis{delta[0], delta[1], delta[2]};
    const float s = sim::length(axis);
    // With almost no turn the axis has no usable direction, so the spin stays zero and the
    // division by s is avoided.
    if (s >= 1e-08f) {
      // The angle is twice the arctangent: a turn of 0.2 rad over 0.05 s at a scale of 1 gives 4
      // rad/s about the world axis.
      body.spin = sim::scale(axis, 2 * std::atan2(s, delta[3]) * input.tuning.rotvel_scale / input.interval / s);
    }
  }
}

}  // namespace

float lift(std::span<const RagdollBody> bodies, float origin_height) {
  // The floor lift of each body alone; the largest of them is that of all.
  float height = 0;
  for (const RagdollBody& body : bodies) {
    // A RagdollBody is larger than its Body base, so the list cannot be viewed as a span of Body;
    // a one-element span over the base part is passed instead.
    const Body& shape = body;
    height = std::max(height, floor_lift(std::span<const Body>(&shape, 1), origin_height));
  }
  return height;
}

std::optional<Ragdoll> spawn(const RagdollSpawn& input, const SkeletonInfo& skeleton, const RagdollConfig& config) {
  const std::size_t n = skeleton.names.size();
  // Poses longer than the skeleton are accepted, and their extra entries go unread.
  if (input.current_pose.size() < n || input.base_pose.size() < n || config.bones.empty() || n == 0) return std::nullopt;
  ORVIK_CHECK(skeleton.parents.size() == n && skeleton.joined_to.size() == n, "skeleton lists of unequal length");
  ORVIK_CHECK(config.lerp_bones.size() <= kMaxLerpBones, "more lerp bones than the configuration holds");
  const Skeleton bones{skeleton, n};

  Ragdoll ragdoll;
  ragdoll.tuning = input.tuning;
  ragdoll.yaw_rotation = yaw_quat(input.yaw);
  std::vector<BoneTransform> world(n);
  for (std::size_t i = 0; i < n; ++i) world[i] = to_world(input.current_pose[i], ragdoll.yaw_rotation, input.origin);

  std::vector<std::array<std::size_t, 2>> ends;
  ends.reserve(config.bones.size());
  for (const BoneSpec& spec : config.bones) {
    const auto start = find_bone(skeleton, spec.start_bone);
    const auto end = find_bone(skeleton, spec.end_bone);
    if (!start || !end) return std::nullopt;
    ends.push_back({*start, *end});
  }

  std::vector<BodyBuild> builds(config.bones.size());
  ragdoll.bodies.resize(config.bones.size());
  for (std::size_t k = 0; k < config.bones.size(); ++k) {
    const BoneSpec& spec = config.bones[k];
    const BoneTransform& a = world[ends[k][0]];
    const BoneTransform& b = world[ends[k][1]];
    const float length = sim::length(sim::sub(a.translation, b.translation));
    // With a length of 10 and a centre of 0.3, the body sits 3 from the start bone, its ends lie
    // at -3 and 7, and its middle point at 2.
    const float d = std::clamp(spec.centre, 0.0f, 1.0f) * length;
    RagdollBody& body = ragdoll.bodies[k];
    body.flip_rotation = spec.flip ? kFlip : Quat{0, 0, 0, 1};
    // The capsule lies along the start bone's own x axis, turned round by the flip. The end bone
    // supplies just the length, so it need not lie on the capsule's axis.
    body.orientation = quat_normalized(quat_multiply(a.rotation, body.flip_rotation));
    body.position = sim::add(a.translation, quat_rotate(body.orientation, {d, 0, 0}));
    body.start_point = {-d, 0, 0};
    body.end_point = {length - d, 0, 0};
    body.points = {body.start_point, Vec3{(length - 2 * d) / 2, 0, 0}, body.end_point};
    body.radius = spec.radius;
    const float m = spec.mass;
    body.inv_mass = 1 / m;
    // The moments are those of a solid cylinder: mass 4, length 10 and radius 2 give about 37.3
    // across and 8 along. The floor of 0.001 keeps the inverses at 1000 or less for tiny bodies.
    const float across = std::max(0.001f, m * (length * length + 3 * spec.radius * spec.radius) / 12);
    body.inv_inertia = {1 / std::max(0.001f, m * spec.radius * spec.radius / 2), 1 / across, 1 / across};
    builds[k] = {.own_bone = ends[k][0],
                 .start_bone_position = a.translation,
                 .base_frame = quat_normalized(
                     quat_multiply(quat_normalized(input.base_pose[ends[k][0]].rotation), body.flip_rotation))};
  }
  std::vector<std::optional<std::size_t>> body_of(n);
  // Runs backwards so that the lowest-numbered body wins when two share a start bone.
  for (std::size_t k = builds.size(); k-- > 0;) body_of[builds[k].own_bone] = k;

  // One height for all bodies keeps their places relative to each other.
  const float h = lift(ragdoll.bodies, input.origin[2]);
  for (RagdollBody& body : ragdoll.bodies) body.position[2] += h;

  for (const JointSpec& spec : config.joints) {
    if (auto joint = build_joint(spec, config, ragdoll.bodies, builds, h)) ragdoll.joints.push_back(*joint);
  }
  ragdoll.self_pairs = config.self_pairs;

  for (const LerpBoneSpec& spec : config.lerp_bones) {
    const auto bone = find_bone(skeleton, spec.bone);
    // Unlike a joint that cannot be built, a lerp bone that cannot be placed fails the whole
    // spawn.
    if (!bone || spec.body >= ragdoll.bodies.size()) return std::nullopt;
    const BoneTransform& own = input.base_pose[builds[spec.body].own_bone];
    const BoneTransform& named = input.base_pose[*bone];
    // Measured in the start bone's unflipped frame, which the pose rebuilds by undoing the flip.
    const Quat own_rotation = quat_normalized(own.rotation);
    ragdoll.lerp_bones.push_back(
        {.rotation = quat_normalized(quat_multiply(quat_conjugate(own_rotation), quat_normalized(named.rotation))),
         .offset = quat_unrotate(own_rotation, sim::sub(named.translation, own.translation)),
         .bone = *bone,
         .body = spec.body,
         .time = static_cast<float>(spec.time) / 1000.0f});
  }

  ragdoll.attachments.resize(n);
  ragdoll.lerp_index.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t body = 0;
    std::size_t current = bones.source(i);
    // Climbs to the nearest bone that starts a body; a bone with none above it rides on body 0.
    // The step limit ends the climb even if the parents form a loop.
    for (std::size_t steps = 0; steps < n; ++steps) {
      if (body_of[current]) {
        body = *body_of[current];
        break;
      }
      const auto parent = bones.parent(current);
      if (!parent) break;
      current = bones.source(*parent);
    }
    BoneTransform source = world[bones.source(i)];
    // The bodies are lifted, so the bone must be too, or it would be drawn below its place by the
    // lift.
    source.translation[2] += h;
    const RagdollBody& carrier = ragdoll.bodies[body];
    ragdoll.attachments[i] = {
        .rotation = quat_multiply(quat_conjugate(carrier.orientation), source.rotation),
        .offset = quat_unrotate(carrier.orientation, sim::sub(source.translation, carrier.position)),
        .body = body};

    if (ragdoll.lerp_bones.empty()) continue;
    // Finds the nearest lerp bone at or above this one, so its correction carries the bones
    // hanging from it. The climb stops at a bone that starts a body, after checking whether that
    // bone is itself a lerp bone.
    current = bones.source(i);
    for (std::size_t steps = 0; steps < n; ++steps) {
      const auto lerp = std::find_if(ragdoll.lerp_bones.begin(), ragdoll.lerp_bones.end(),
                                     [&](const LerpBone& l) { return l.bone == current; });
      if (lerp != ragdoll.lerp_bones.end()) {
        ragdoll.lerp_index[i] = static_cast<std::size_t>(lerp - ragdoll.lerp_bones.begin());
        break;
      }
      const auto parent = bones.parent(current);
      if (body_of[current] || !parent) break;
      current = bones.source(*parent);
    }
  }
  ragdoll.joined_to = skeleton.joined_to;

  start_motion(ragdoll, input, world, builds, n);

  const auto x = std::bit_cast<std::uint32_t>(input.origin[0]);
  const auto y = std::bit_cast<std::uint32_t>(input.origin[1]);
  // The seed depends on the origin's x and y alone, so a replay from the same spot draws the same
  // jitter. The rotation keeps equal x and y from cancelling outright, and a zero seed becomes 1
  // because the generator cannot leave zero.
  const std::uint32_t seed = std::rotl(y, 11) ^ x;
  ragdoll.random_state = seed == 0 ? 1 : seed;
  return ragdoll;
}

}  // namespace ragdoll
