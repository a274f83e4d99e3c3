/*
 * Turns the simulated bodies back into skeleton bone transforms for drawing, and applies blasts to
 * the bodies. Posing works out the lerp corrections first, then places the bones through their
 * attachments, applies the corrections and takes out the root point and yaw. A blast leaves
 * positions alone: it changes velocity and spin, wakes the ragdoll and advances its random state.
 */
#include "client/ragdoll/ragdoll.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "client/ragdoll/body_math.h"
#include "util/check.h"

namespace ragdoll {
namespace {

using detail::quat_conjugate;
using detail::quat_multiply;
using detail::quat_normalized;
using detail::quat_rotate;
using detail::quat_unrotate;
using detail::world_inverse_inertia;

constexpr float kSnapDistance = 400;
constexpr float kLargestSpeed = 1500;
constexpr float kLargestSpin = 40;

// Where a bone is through its attachment, before any lerp correction.
BoneTransform carried(const Ragdoll& ragdoll, std::size_t bone) {
  const BoneAttachment& attachment = ragdoll.attachments[bone];
  const RagdollBody& body = ragdoll.bodies[attachment.body];
  // Undoes what spawn stored: the attachment is the bone's transform in the body's frame, so an
  // unmoved body gives back the lifted spawn pose.
  return {quat_multiply(body.orientation, attachment.rotation),
          sim::add(body.position, quat_rotate(body.orientation, attachment.offset))};
}

// The transform that moves a lerp bone from where the bodies carry it to its blended place beside its body's
// start bone.
BoneTransform lerp_correction(const Ragdoll& ragdoll, const LerpBone& lerp) {
  const RagdollBody& body = ragdoll.bodies[lerp.body];
  // The flip is a half turn, so applying it again cancels the one in the orientation. This leaves
  // the start bone's own frame, in which spawn measured the lerp rotation and offset.
  const Quat frame = quat_multiply(body.orientation, body.flip_rotation);
  const Vec3 frame_origin = sim::add(body.position, quat_rotate(body.orientation, body.start_point));
  const BoneTransform now = carried(ragdoll, lerp.bone);
  const Quat relative_rotation = quat_multiply(quat_conjugate(frame), now.rotation);
  const Vec3 relative_offset = quat_unrotate(frame, sim::sub(now.translation, frame_origin));
  // With a time of 0.1 s, 0.05 s after spawn gives 0.5. A time of 0 gives 1 at once and avoids the
  // division.
  const float f = lerp.time > 0 ? std::clamp(ragdoll.time_since_spawn / lerp.time, 0.0f, 1.0f) : 1.0f;
  Quat target_rotation = lerp.rotation;
  Vec3 target_offset = lerp.offset;
  // Far off its place the simulation has lost the bone: blending back from there would drag it across the map.
  if (!(sim::length(relative_offset) > kSnapDistance)) {
    // A quaternion and its negative are the same rotation. Matching signs blends the short way
    // round and keeps the sum from cancelling to near zero.
    const float sign = sim::skel::quat_dot(lerp.rotation, relative_rotation) < 0 ? -1.0f : 1.0f;
    Quat blend;
    for (std::size_t c = 0; c < 4; ++c) blend[c] = (1 - f) * relative_rotation[c] + f * sign * lerp.rotation[c];
    target_rotation = quat_normalized(blend);
    target_offset = sim::add(sim::scale(relative_offset, 1 - f), sim::scale(lerp.offset, f));
  }
  const Quat rotation = quat_multiply(frame, target_rotation);
  const Vec3 position = sim::add(frame_origin, quat_rotate(frame, target_offset));
  // Chosen so that applying it to the carried transform lands exactly on the blended one; bones
  // hanging from the lerp bone then move rigidly with it.
  const Quat correction = quat_multiply(rotation, quat_conjugate(now.rotation));
  return {correction, sim::sub(position, quat_rotate(correction, now.translation))};
}

// One draw of xorshift64*, in 0..1.
float jitter_draw(std::uint64_t& x) {
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1. The state
  // must not be zero, because the shifts would leave it there.
  return static_cast<float>((x * 0x2545F4914F6CDD1DULL) >> 40) * 0x1p-24f;
}

}  // namespace

Vec3 root_point(const Ragdoll& ragdoll) {
  const RagdollBody& body = ragdoll.bodies.front();
  return detail::world_point(body, body.start_point);
}

float yaw_degrees(const Ragdoll& ragdoll) { return detail::zyx_angles(ragdoll.yaw_rotation)[2] * 57.29578f; }

void pose(const Ragdoll& ragdoll, std::span<BoneTransform> out) {
  ORVIK_CHECK(out.size() == ragdoll.attachments.size(), "pose output not one per skeleton bone");
  ORVIK_CHECK(ragdoll.lerp_bones.size() <= kMaxLerpBones, "more lerp bones than a ragdoll holds");
  const Vec3 root = root_point(ragdoll);
  const Quat unyaw = quat_conjugate(ragdoll.yaw_rotation);
  std::array<BoneTransform, kMaxLerpBones> corrections;
  // Computed once per lerp bone, since several bones can share a correction through lerp_index.
  for (std::size_t k = 0; k < ragdoll.lerp_bones.size(); ++k) corrections[k] = lerp_correction(ragdoll, ragdoll.lerp_bones[k]);
  const std::size_t n = ragdoll.attachments.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& joined = ragdoll.joined_to[i];
    // A merged bone takes the transform of the bone it is joined to.
    const std::size_t source = joined && *joined < n ? *joined : i;
    BoneTransform t = carried(ragdoll, source);
    if (const auto& k = ragdoll.lerp_index[source]) {
      const BoneTransform& c = corrections[*k];
      t = {quat_multiply(c.rotation, t.rotation), sim::add(quat_rotate(c.rotation, t.translation), c.translation)};
    }
    out[i] = {quat_multiply(unyaw, t.rotation), quat_rotate(unyaw, sim::sub(t.translation, root))};
  }
}

std::vector<BoneTransform> pose(const Ragdoll& ragdoll) {
  std::vector<BoneTransform> out(ragdoll.attachments.size());
  pose(ragdoll, out);
  return out;
}

bool explode(Ragdoll& ragdoll, const Vec3& centre, const RagdollExplosion& explosion) {
  if (!(explosion.outer_radius > 0)) return false;
  Vec3 to_first = sim::sub(ragdoll.bodies.front().position, centre);
  if (explosion.horizontal) to_first[2] = 0;
  if (!(sim::length(to_first) < explosion.outer_radius)) return false;

  // The joint damping starts afresh with the age, but time_since_spawn is kept, so lerp bones do
  // not ease in again.
  ragdoll.settled = false;
  ragdoll.simulation_age = 0;
  ragdoll.rest_time = 0;
  const float inner = explosion.inner_radius * explosion.inner_radius;
  const float outer = explosion.outer_radius * explosion.outer_radius;
  // When outer does not exceed inner, a reached body gets the full force below and this zero goes
  // unused.
  const float falloff = outer > inner ? 1 / (outer - inner) : 0.0f;
  const float share = 1.0f / static_cast<float>(ragdoll.bodies.size());
  const bool directed = explosion.direction != Vec3{0, 0, 0};
  std::uint64_t random = ragdoll.random_state;
  for (RagdollBody& body : ragdoll.bodies) {
    Vec3 point = body.position;
    // The push acts up to one unit off the centre on each axis, which gives the torque its lever
    // arm. Drawing before the range test uses three numbers per body, reached or not.
    for (float& c : point) c += 2 * jitter_draw(random) - 1;
    const Vec3 d = sim::sub(point, centre);
    const float distance_sq = sim::length_squared(d);
    if (!(distance_sq < outer)) continue;
    Vec3 direction = explosion.direction;
    if (!directed) {
      direction = d;
      if (explosion.horizontal) direction[2] = 0;
      direction = sim::normalized(direction);
    }
    direction[2] += ragdoll.tuning.explode_upbias;
    direction = sim::length(direction) > 0 ? sim::normalized(direction) : Vec3{0, 0, 1};
    // With radii 10 and 30, a body 20 away gets (900 - 400) / 800 = 0.625 of the force.
    float strength = distance_sq <= inner ? explosion.force : explosion.force * (outer - distance_sq) * falloff;
    strength *= ragdoll.tuning.explode_force * share;
    const Vec3 impulse = sim::scale(direction, strength);
    body.velocity = detail::capped(sim::add_scaled(body.velocity, body.inv_mass, impulse), kLargestSpeed);
    const Vec3 torque = sim::cross(sim::sub(point, body.position), impulse);
    body.spin = detail::capped(sim::add(body.spin, world_inverse_inertia(body, torque)), kLargestSpin);
  }
  ragdoll.random_state = random;
  return true;
}

}  // namespace ragdoll
