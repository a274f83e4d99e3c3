// How the props react to the frame's events: radius pushes, upward jolts and bullet shots.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "client/props/detail/push.h"
#include "client/props/props.h"
#include "client/props/radius.h"
#include "sim/skel/math.h"
#include "sim/weapon/info.h"

namespace props {

using fx::operator+;
using fx::operator-;
using fx::operator*;
namespace {

constexpr std::size_t kRadiusLimit = 20;
constexpr float kRadiusForce = 12500;
constexpr float kMinimumForce = 40;
constexpr float kJoltForce = 120;
constexpr float kShotSpeed = 1000;
constexpr float kShotRange = 4000;
constexpr float kSlabEpsilon = 1e-9f;
constexpr float kFar = 3.4e38f;

// Maps a unit value u to (2u - 1) * 3 for each axis, so 0 gives -3 and 0.5 gives 0. Each call
// makes three draws, which ties the result to the order in which props are visited.
Vec3 random_offsets(Props& props) {
  Vec3 o{};
  for (float& v : o) v = (2 * detail::random_unit(props) - 1) * 3;
  return o;
}

// Distance from a point to a box; with `flat` only across x and y.
float distance_to(const Bounds& box, const Vec3& p, bool flat) {
  float sum = 0;
  for (std::size_t i = 0; i < (flat ? 2u : 3u); ++i) {
    // At most one of the two differences is positive, and inside the box's extent neither is, so
    // the 0 wins. For an extent of 98 to 102, p = 0 gives 98 and p = 100 gives 0.
    const float d = std::max({box.min[i] - p[i], 0.0f, p[i] - box.max[i]});
    sum += d * d;
  }
  return std::sqrt(sum);
}

std::size_t body_count(const Props& props) {
  std::size_t n = 0;
  for (const Prop& prop : props.props) n += prop.body.has_value();
  return n;
}

struct Candidate {
  float distance = 0;
  std::size_t index = 0;
};

// Works in two passes: the first picks the nearest props within the radius, the second pushes and
// damages them from nearest to farthest. A prop without a preset gets no body or impulse but still
// takes damage.
void radius_push(Props& props, const RadiusEvent& e) {
  // Fixed storage: a frame may carry many explosions.
  std::array<Candidate, kRadiusLimit + 1> nearest{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < props.props.size(); ++i) {
    const Prop& prop = props.props[i];
    if (prop.destroyed) continue;
    const float d = distance_to(world_bounds(prop), e.origin, e.flat);
    // The edge itself is outside. Written as a negation, the test also drops a distance that is
    // not a number.
    if (!(d < e.radius)) continue;
    // Insertion keeps the earlier prop first among equals.
    std::size_t at = count;
    // With all 20 places taken, the search starts at the spare slot 20. A nearer prop shifts the
    // farthest one into that slot and a farther prop lands there itself; as count stays at 20, the
    // second pass does not see it.
    while (at > 0 && nearest[at - 1].distance > d) {
      nearest[at] = nearest[at - 1];
      --at;
    }
    nearest[at] = {d, i};
    count = std::min(count + 1, kRadiusLimit);
  }
  for (std::size_t k = 0; k < count; ++k) {
    const auto [d, index] = nearest[k];
    Prop& prop = props.props[index];
    // The division is reached only when the inner radius is below the outer one, so the divisor is
    // above 0. With radii 100 and 300, a prop 200 away gets (300 - 200) / 200 = 0.5 of the force.
    const float falloff = d <= e.inner_radius || e.inner_radius >= e.radius
                              ? e.force
                              : (e.radius - d) / (e.radius - e.inner_radius) * e.force;
    float g = falloff * kRadiusForce;
    if (prop.preset) g *= prop.preset->explosive_force_scale;
    // Drawn before the force check and for props without a preset too, so each candidate uses
    // three draws whatever happens to it next. Moving this line would change the numbers later
    // props get.
    const Vec3 offsets = random_offsets(props);
    Vec3 direction = e.direction;
    if (direction == Vec3{}) {
      // Leaves out the damage as well as the push. A push that brings its own direction does not
      // come through here and has no lower limit.
      if (g < kMinimumForce) continue;
      Vec3 v = current_frame(prop).origin - e.origin;
      if (e.flat) v[2] = 0;
      float inverse = 0;
      // The 0.5 tilts the push upwards, also when flat has cleared the height: a level (1, 0, 0)
      // becomes (1, 0, 0.5) before normalising. A prop whose origin coincides with the centre goes
      // straight up.
      direction = fx::usable_inverse_length(v, inverse) ? Vec3{v[0] * inverse, v[1] * inverse, v[2] * inverse + 0.5f}
                                                        : Vec3{0, 0, 1.5f};
      direction = fx::normalise(direction);
    }
    std::optional<Vec3> pushed_at;
    if (prop.preset) {
      fx::RigidBody& body = detail::ensure_body(prop);
      detail::wake(prop);
      pushed_at = body.position + offsets;
      fx::body_impulse(body, *pushed_at, g * direction);
    }
    const Bounds box = world_bounds(prop);
    const Vec3 point = pushed_at ? *pushed_at : 0.5f * (box.min + box.max);
    // Damage runs from damage_min at the edge to damage_max at full falloff, so 150 and 20 at a
    // falloff of 0.5 give 85. The falloff already contains the event's force, which is 1 for
    // explosions.
    const float amount = falloff * static_cast<float>(e.damage_max - e.damage_min) + static_cast<float>(e.damage_min);
    damage(props, index, point, fx::normalise_or(direction, {0, 0, 1}), static_cast<std::int32_t>(amount));
  }
}

// Lifts props straight up by their distance across the floor. The strength is the mean of the
// vector's first two components; the third is not read, and no damage is done.
void jolt(Props& props, const events::Physics& e) {
  const net::tempev::PhysicsRequest& r = e.request;
  const float big_r = r.range_a, small_r = r.range_b;
  if (!(big_r > 0)) return;
  const float force = (r.vector[0] + r.vector[1]) / 2;
  for (Prop& prop : props.props) {
    if (prop.destroyed) continue;
    const float d = distance_to(world_bounds(prop), e.position, true);
    // Unlike in radius_push, a prop exactly at the radius stays in: its falloff may be 0, yet it
    // still gets a body and is woken.
    if (d > big_r) continue;
    const Vec3 offsets = random_offsets(props);
    if (!prop.preset) continue;
    const float falloff = big_r <= small_r || d <= small_r ? 1 : 1 - (d - small_r) / (big_r - small_r);
    fx::RigidBody& body = detail::ensure_body(prop);
    detail::wake(prop);
    // The mass factor cancels the body's own mass, so light and heavy props at the same distance
    // gain the same speed.
    fx::body_impulse(body, body.position + offsets, {0, 0, body.mass * force * kJoltForce * falloff});
  }
}

struct SlabHit {
  float distance = 0;
  Vec3 normal{};
};

// The ray against the model box in the prop's frame, local y counted negated.
std::optional<SlabHit> slab_test(const Prop& prop, const Vec3& start, const Vec3& forward) {
  const Frame frame = current_frame(prop);
  const Vec3 rel = start - frame.origin;
  const std::array<float, 3> sign{1, -1, 1};
  // Starting enter at 0 ignores faces behind the shot. A box wholly behind has a negative leave
  // and fails the test below, while a start inside the box sets no axis.
  float enter = 0, leave = kFar;
  std::optional<std::size_t> axis;
  float face = 0;
  for (std::size_t a = 0; a < 3; ++a) {
    const float p = sign[a] * fx::dot(rel, frame.axes[a]);
    const float v = sign[a] * fx::dot(forward, frame.axes[a]);
    const float lo = prop.model->mins[a], hi = prop.model->maxs[a];
    // A ray parallel to this pair of faces would divide by almost zero; it can only hit if it
    // already runs between them.
    if (std::abs(v) < kSlabEpsilon) {
      if (p < lo || p > hi) return std::nullopt;
      continue;
    }
    float t0 = (lo - p) / v, t1 = (hi - p) / v;
    // The normal's sign along the local axis: -1 when the ray enters by the low face, 1 when the
    // swap shows that it enters by the high one.
    float n = -1;
    if (t0 > t1) {
      std::swap(t0, t1);
      n = 1;
    }
    if (t0 > enter) {
      enter = t0;
      axis = a;
      face = n;
    }
    leave = std::min(leave, t1);
    if (enter > leave) return std::nullopt;
  }
  if (!(enter < kShotRange)) return std::nullopt;
  if (!axis) return SlabHit{enter, -forward};
  // The second sign undoes the negated y, so that the normal comes out in world axes.
  return SlabHit{enter, (face * sign[*axis]) * frame.axes[*axis]};
}

void shot(Props& props, const events::WeaponFire& e, const WeaponLookup& weapons, const sim::cm::TraceWorld& world) {
  if (!weapons) return;
  const std::shared_ptr<const assets::zone::ZoneWeaponDef> weapon = weapons(e.weapon);
  if (!weapon ||
      sim::weapon::weapon_info::weapon_type(weapon->numbers.weapon_type) != sim::weapon::WeaponType::Bullet) {
    return;
  }
  const Vec3 start = e.position;
  const Vec3 forward = sim::skel::angle_vectors(e.angles).forward;
  std::optional<std::size_t> hit_index;
  SlabHit best;
  for (std::size_t i = 0; i < props.props.size(); ++i) {
    if (props.props[i].destroyed) continue;
    const auto hit = slab_test(props.props[i], start, forward);
    // The strict comparison keeps the earlier prop when two are equally far.
    if (hit && (!hit_index || hit->distance < best.distance)) {
      hit_index = i;
      best = *hit;
    }
  }
  if (!hit_index) return;
  constexpr Vec3 kZero{};
  const sim::cm::Trace path =
      world.trace_box(start, start + std::max(best.distance - 1, 0.0f) * forward, kZero, kZero, sim::cm::kNoEntity, 1);
  // The trace ends a unit short of the prop, and for a hit closer than that it has no length
  // instead of running backwards. Anything it meets on the way stops the shot.
  if (path.fraction < 1) return;
  Prop& prop = props.props[*hit_index];
  const Vec3 at = start + best.distance * forward;
  events::BulletImpact impact;
  impact.hit = {at, best.normal, prop.surface, e.weapon, e.shooter};
  impact.source = events::kPropImpact;
  props.surface_hits.emplace_back(impact);
  if (prop.preset) {
    fx::RigidBody& body = detail::ensure_body(prop);
    detail::wake(prop);
    fx::body_contact(body, at, forward, kShotSpeed, prop.preset->bullet_force_scale, props.lift, props.lever);
  }
  // Damage comes last because it may destroy the prop and drop the body that the impact has just
  // used.
  damage(props, *hit_index, at, forward, static_cast<std::int32_t>(weapon->numbers.damage));
}

}  // namespace

void step(Props& props, const events::EntityEvent& event, const WeaponLookup& weapons,
          const sim::cm::TraceWorld& world) {
  const std::size_t bodies_before = body_count(props);
  // The order matters: radius_event gives none for a jitter, which is how that kind reaches the
  // branch below. An explosion without a known weapon matches no branch and does nothing.
  if (const auto push = radius_event(event, weapons)) {
    if (push->radius > 0) radius_push(props, *push);
  } else if (const auto* physics = std::get_if<events::Physics>(&event)) {
    if (physics->request.kind == net::tempev::PhysicsRequest::kJitter) jolt(props, *physics);
  } else if (const auto* fire = std::get_if<events::WeaponFire>(&event)) {
    shot(props, *fire, weapons, world);
  }
  const std::size_t bodies_after = body_count(props);
  // Net of the bodies the event made and those its damage dropped.
  if (bodies_after >= bodies_before) {
    props.activations += bodies_after - bodies_before;
  } else {
    // Taking off no more than the counter holds keeps the unsigned value from wrapping: 2
    // activations and a net loss of 3 bodies leave 0.
    props.activations -= std::min<std::uint64_t>(props.activations, bodies_before - bodies_after);
  }
}

}  // namespace props
