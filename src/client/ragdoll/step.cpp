/*
 * Advances a ragdoll by moving its bodies first and working out velocities afterwards. step
 * gathers frame time and spends it in fixed pieces of 1/60 s, three sub-steps each. A sub-step
 * remembers where the bodies are, moves them freely, shifts them towards what joints and self
 * pairs demand, pushes them out of the world, and then takes velocity and spin from the distance
 * actually covered. Corrections therefore reach the next sub-step as motion. Impact, rest time and
 * cooldown live in the Ragdoll and carry over between calls.
 */
#include "client/ragdoll/ragdoll.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/ragdoll/body_math.h"

namespace ragdoll {
namespace {

using detail::quat_conjugate;
using detail::quat_multiply;
using detail::quat_normalized;
using detail::quat_rotate;
using detail::rotation_exp;
using detail::world_inverse_inertia;
using detail::world_point;

constexpr float kFrameStep = 1.0f / 60.0f;
constexpr float kLongestFrame = 0.1f;
constexpr int kSubSteps = 3;
// Must stay kFrameStep / kSubSteps, or simulated motion and simulation_age drift apart.
constexpr float kSubStep = 1.0f / 180.0f;
constexpr float kGravity = 800;
constexpr float kLargestSpeed = 1500;
constexpr float kLargestSpin = 40;
constexpr int kIterations = 8;
constexpr float kContactOffset = 0.05f;
constexpr float kFriction = 0.8f;
constexpr float kRestSpeed = 20;
constexpr float kRestSpin = 1.0f;
constexpr float kSettleTime = 0.9f;
constexpr float kImpactSpeed = 30;
// Compared with approach speed times the mass of the whole ragdoll: with a mass of 2, a hit needs
// 125 units/s.
constexpr float kImpactStrength = 250;
constexpr float kImpactCooldown = 0.25f;
constexpr float kTiny = 0.0001f;
constexpr std::int32_t kSolidMask = 1;
constexpr float kPi = std::numbers::pi_v<float>;

Quat negated(const Quat& q) { return {-q[0], -q[1], -q[2], -q[3]}; }

// Generalised inverse mass of a body for a point at world offset r along the unit direction n.
float generalised_inverse_mass(const RagdollBody& body, const Vec3& r, const Vec3& n) {
  const Vec3 rn = sim::cross(r, n);
  return body.inv_mass + sim::dot(rn, world_inverse_inertia(body, rn));
}

// The pose is saved before the move because collide sweeps from it and derive_velocities measures
// from it. The cap comes after gravity, so a body travels at most 1500 / 180, about 8.3 units,
// here.
void integrate(RagdollBody& body) {
  body.previous_position = body.position;
  body.previous_rotation = body.orientation;
  body.velocity[2] -= kGravity * kSubStep;
  body.velocity = detail::capped(body.velocity, kLargestSpeed);
  body.spin = detail::capped(body.spin, kLargestSpin);
  body.position = sim::add_scaled(body.position, kSubStep, body.velocity);
  body.orientation = quat_normalized(quat_multiply(rotation_exp(sim::scale(body.spin, kSubStep)), body.orientation));
}

// push_apart moves its first body along n and its second against it; with n pointing from the
// parent's anchor to the child's, that closes the gap.
void solve_anchor(std::span<RagdollBody> bodies, const RagdollJoint& joint) {
  const Vec3 a = world_point(bodies[joint.parent], joint.parent_anchor);
  const Vec3 b = world_point(bodies[joint.child], joint.child_anchor);
  const Vec3 gap = sim::sub(b, a);
  const float distance = sim::length(gap);
  if (distance > kTiny) push_apart(bodies, joint.parent, a, joint.child, b, sim::scale(gap, 1 / distance), distance);
}

// The rotation of the child relative to the parent's rest that the joint's limits allow.
Quat limit_target(const RagdollJoint& joint, const Quat& relative) {
  if (joint.kind == JointKind::Hinge) {
    const Vec3 xyz{relative[0], relative[1], relative[2]};
    float alpha = 2 * std::atan2(sim::dot(xyz, joint.hinge_axis), relative[3]);
    // Brings the angle into -π..π before clamping: a quaternion with negative w can give 350°,
    // which must count as -10°.
    alpha -= 2 * kPi * std::round(alpha / (2 * kPi));
    // Hinges keep their range in slot 2 whatever their axis, and limited is not consulted.
    alpha = std::clamp(alpha, joint.minimum[2], joint.maximum[2]);
    const float s = std::sin(alpha / 2);
    return {joint.hinge_axis[0] * s, joint.hinge_axis[1] * s, joint.hinge_axis[2] * s, std::cos(alpha / 2)};
  }
  Vec3 angles = detail::zyx_angles(relative);
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (joint.limited[axis]) angles[axis] = std::clamp(angles[axis], joint.minimum[axis], joint.maximum[axis]);
  }
  // The angles are put together again in the same z, y, x order they were taken apart in, so a
  // rotation within its limits comes back unchanged and solve_angle finds no error.
  const float cx = std::cos(angles[0] / 2), sx = std::sin(angles[0] / 2);
  const float cy = std::cos(angles[1] / 2), sy = std::sin(angles[1] / 2);
  const float cz = std::cos(angles[2] / 2), sz = std::sin(angles[2] / 2);
  return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
          cx * cy * cz + sx * sy * sz};
}

void solve_angle(std::span<RagdollBody> bodies, const RagdollJoint& joint) {
  RagdollBody& parent = bodies[joint.parent];
  RagdollBody& child = bodies[joint.child];
  const Quat relative = quat_normalized(quat_multiply(
      quat_multiply(quat_conjugate(joint.rest_rotation), quat_conjugate(parent.orientation)), child.orientation));
  const Quat target = limit_target(joint, relative);
  // World rotation that carries the child to the allowed pose. Twice its vector part stands in for
  // angle times axis: close for small errors, 1.41 instead of 1.57 at 90°, with later iterations
  // making up the rest.
  Quat error = quat_multiply(quat_multiply(quat_multiply(parent.orientation, joint.rest_rotation), target),
                             quat_conjugate(child.orientation));
  if (error[3] < 0) error = negated(error);
  const Vec3 v{2 * error[0], 2 * error[1], 2 * error[2]};
  if (sim::length_squared(v) < 1e-10f) return;
  const float total = parent.inv_mass + child.inv_mass;
  const float share_parent = parent.inv_mass / total;
  const float share_child = child.inv_mass / total;
  // The turn is shared by inverse mass, so the lighter body turns more; equal masses take half
  // each, in opposite directions.
  child.orientation = quat_normalized(quat_multiply(rotation_exp(sim::scale(v, share_child)), child.orientation));
  parent.orientation = quat_normalized(quat_multiply(rotation_exp(sim::scale(v, -share_parent)), parent.orientation));
}

struct SegmentPoints {
  Vec3 a;
  Vec3 b;
};

SegmentPoints closest_points(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
  const Vec3 d1 = sim::sub(q1, p1);
  const Vec3 d2 = sim::sub(q2, p2);
  const Vec3 w0 = sim::sub(p1, p2);
  const float k11 = sim::dot(d1, d1);
  const float k22 = sim::dot(d2, d2);
  const float f = sim::dot(d2, w0);
  float s = 0;
  float t = 0;
  if (k11 <= kTiny) {
    t = k22 > kTiny ? std::clamp(f / k22, 0.0f, 1.0f) : 0.0f;
  } else {
    const float c = sim::dot(d1, w0);
    if (k22 <= kTiny) {
      s = std::clamp(-c / k11, 0.0f, 1.0f);
    } else {
      const float k12 = sim::dot(d1, d2);
      const float den = k11 * k22 - k12 * k12;
      s = den > kTiny ? std::clamp((k12 * f - c * k22) / den, 0.0f, 1.0f) : 0.0f;
      t = (k12 * s + f) / k22;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / k11, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((k12 - c) / k11, 0.0f, 1.0f);
      }
    }
  }
  return {sim::add_scaled(p1, s, d1), sim::add_scaled(p2, t, d2)};
}

void solve_self_pair(std::span<RagdollBody> bodies, std::size_t a, std::size_t b, float scale) {
  const RagdollBody& first = bodies[a];
  const RagdollBody& second = bodies[b];
  const SegmentPoints points =
      closest_points(world_point(first, first.start_point), world_point(first, first.end_point),
                     world_point(second, second.start_point), world_point(second, second.end_point));
  const Vec3 apart = sim::sub(points.a, points.b);
  const float d = sim::length(apart);
  const float reach = (first.radius + second.radius) * scale;
  if (d < reach && d > kTiny) push_apart(bodies, a, points.a, b, points.b, sim::scale(apart, 1 / d), reach - d);
}

void collide(Ragdoll& ragdoll, const sim::cm::TraceWorld& world, float cooldown_at_start) {
  float total_mass = 0;
  for (const RagdollBody& body : ragdoll.bodies) total_mass += 1 / body.inv_mass;
  for (RagdollBody& body : ragdoll.bodies) {
    const Vec3 box_max{body.radius, body.radius, body.radius};
    const Vec3 box_min{-body.radius, -body.radius, -body.radius};
    for (const Vec3& sample : body.points) {
      const Vec3 s = sim::add(body.previous_position, quat_rotate(body.previous_rotation, sample));
      const Vec3 e = world_point(body, sample);
      const sim::cm::Trace trace = world.trace_box(s, e, box_min, box_max, sim::cm::kNoEntity, kSolidMask);
      // A sample that starts inside solid has no side to be pushed out to.
      if (!(trace.fraction < 1) || trace.start_solid || trace.all_solid) continue;
      const Vec3& normal = trace.normal;
      const Vec3 travel = sim::sub(e, s);
      // With a floor at 0, radius 2 and a sample going from 3.05 to -1.97, a trace that stops at
      // height 2 gives a contact at 2.05 and a depth of 4.02.
      const Vec3 contact = sim::add_scaled(sim::add_scaled(s, trace.fraction, travel), kContactOffset, normal);
      const float depth = sim::dot(normal, sim::sub(contact, e));
      const float approach = -sim::dot(normal, travel) / kSubStep;

      const Vec3 r = sim::sub(e, body.position);
      apply_correction(body, r, sim::scale(normal, depth / generalised_inverse_mass(body, r, normal)));

      const Vec3 corrected = world_point(body, sample);
      // Friction cancels sideways travel since the start of the sub-step, up to 0.8 of the depth.
      // It is measured after the push-out because that may have shifted the sample.
      const Vec3 moved = sim::sub(corrected, s);
      const Vec3 slide = sim::add_scaled(moved, -sim::dot(normal, moved), normal);
      const float slide_length = sim::length(slide);
      if (slide_length > kTiny) {
        const Vec3 along = sim::scale(slide, 1 / slide_length);
        const float amount = std::min(slide_length, kFriction * std::max(depth, 0.0f));
        const Vec3 r2 = sim::sub(corrected, body.position);
        apply_correction(body, r2, sim::scale(along, -amount / generalised_inverse_mass(body, r2, along)));
      }

      if (approach > kImpactSpeed && cooldown_at_start <= 0) {
        const float strength = approach * total_mass;
        RagdollImpact& impact = ragdoll.impact;
        // An impact that is no longer pending is overwritten by any strength that qualifies; a
        // pending one gives way only to a stronger.
        if (strength >= kImpactStrength && !(impact.pending != 0 && impact.strength >= strength)) {
          impact = {.pending = 1, .point = contact, .normal = normal, .strength = strength};
        }
      }
    }
  }
}

// Velocities from how far the bodies moved; true when every body is nearly still.
bool derive_velocities(std::span<RagdollBody> bodies) {
  bool resting = true;
  for (RagdollBody& body : bodies) {
    body.velocity = sim::scale(sim::sub(body.position, body.previous_position), 1 / kSubStep);
    Quat turn = quat_multiply(body.orientation, quat_conjugate(body.previous_rotation));
    if (turn[3] < 0) turn = negated(turn);
    body.spin = sim::scale(Vec3{turn[0], turn[1], turn[2]}, 2 / kSubStep);
    // Written as negated comparisons so that NaN counts as moving.
    if (!(sim::length(body.velocity) < kRestSpeed) || !(sim::length(body.spin) < kRestSpin)) resting = false;
  }
  return resting;
}

float smallest_inverse_inertia(const RagdollBody& body) {
  const Vec3& i = body.inv_inertia;
  // The floor keeps the result above zero, so damp_joints can divide by the sum.
  return std::min({std::max(i[0], 1e-06f), std::max(i[1], 1e-06f), std::max(i[2], 1e-06f)});
}

void damp_joints(Ragdoll& ragdoll, float factor) {
  for (const RagdollJoint& joint : ragdoll.joints) {
    RagdollBody& parent = ragdoll.bodies[joint.parent];
    RagdollBody& child = ragdoll.bodies[joint.child];
    const Vec3 difference = sim::sub(child.spin, parent.spin);
    const float size = sim::length(difference);
    if (size < kTiny) continue;
    const float mp = smallest_inverse_inertia(parent);
    const float mc = smallest_inverse_inertia(child);
    const float j = 1 / (mp + mc);
    // Held to the size of the difference, so damping can bring the two spins together but not
    // reverse them. The shares j * mc and j * mp add up to 1.
    const float amount = std::min(size, joint.damping * factor * kSubStep / j);
    const Vec3 delta = sim::scale(difference, amount / size);
    child.spin = sim::add_scaled(child.spin, -j * mc, delta);
    parent.spin = sim::add_scaled(parent.spin, j * mp, delta);
  }
}

void sub_step(Ragdoll& ragdoll, const sim::cm::TraceWorld& world, float damping_factor) {
  const float cooldown_at_start = ragdoll.impact_cooldown;
  for (RagdollBody& body : ragdoll.bodies) integrate(body);
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    for (const RagdollJoint& joint : ragdoll.joints) {
      solve_anchor(ragdoll.bodies, joint);
      solve_angle(ragdoll.bodies, joint);
    }
    for (const auto& [a, b] : ragdoll.self_pairs) {
      if (a < ragdoll.bodies.size() && b < ragdoll.bodies.size()) {
        solve_self_pair(ragdoll.bodies, a, b, ragdoll.tuning.self_collision_scale);
      }
    }
  }
  collide(ragdoll, world, cooldown_at_start);
  // Comes after the last position change, since it reads the final pose, and before damping, since
  // it overwrites spin.
  const bool resting = derive_velocities(ragdoll.bodies);
  damp_joints(ragdoll, damping_factor);
  ragdoll.rest_time = resting ? ragdoll.rest_time + kSubStep : 0;
}

}  // namespace

// Falls from 1 at age 0 to 0.1 at jointlerp_time and climbs again afterwards, because squaring
// drops the sign. jointlerp_time must not be zero.
float joint_damping_factor(float simulation_age, float jointlerp_time) {
  const float lerp = 1 - simulation_age / jointlerp_time;
  return lerp * lerp * 0.9f + 0.1f;
}

void push_apart(std::span<RagdollBody> bodies, std::size_t a, const Vec3& point_a, std::size_t b, const Vec3& point_b,
                const Vec3& n, float distance) {
  const Vec3 ra = sim::sub(point_a, bodies[a].position);
  const Vec3 rb = sim::sub(point_b, bodies[b].position);
  const float lambda =
      distance / (generalised_inverse_mass(bodies[a], ra, n) + generalised_inverse_mass(bodies[b], rb, n));
  apply_correction(bodies[a], ra, sim::scale(n, lambda));
  apply_correction(bodies[b], rb, sim::scale(n, -lambda));
}

void step(Ragdoll& ragdoll, float frame_seconds, const sim::cm::TraceWorld& world) {
  if (ragdoll.settled) return;
  // A frame time that is no number or runs backwards would stop the ragdoll for good; it adds nothing.
  const float frame = frame_seconds > 0 ? std::min(frame_seconds, kLongestFrame) : 0.0f;
  ragdoll.step_accumulator += frame;
  while (ragdoll.step_accumulator >= kFrameStep && !ragdoll.settled) {
    ragdoll.step_accumulator -= kFrameStep;
    const float damping_factor = joint_damping_factor(ragdoll.simulation_age, ragdoll.tuning.jointlerp_time);
    for (int k = 0; k < kSubSteps; ++k) sub_step(ragdoll, world, damping_factor);
    // Renewed in every frame step while the impact is still pending, so the 0.25 s run from when
    // it is taken.
    if (ragdoll.impact.pending != 0) ragdoll.impact_cooldown = kImpactCooldown;
    // Age is tested before it grows, so the frame step that settles the ragdoll still counts
    // towards its age.
    if (ragdoll.rest_time >= kSettleTime || ragdoll.simulation_age >= ragdoll.tuning.max_life) ragdoll.settled = true;
    ragdoll.simulation_age += kFrameStep;
    ragdoll.time_since_spawn += kFrameStep;
    ragdoll.impact_cooldown -= kFrameStep;
  }
}

}  // namespace ragdoll
