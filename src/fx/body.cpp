/*
 * Turns a model's bounds or collision shapes into points and per-unit-mass inertia, builds a
 * moving body from them and advances it against a caller-supplied trace. The hull functions feed
 * body_from_frame, which stores the centre of mass as the position and keeps the inertia in model
 * axes. step_body then moves the body, collects contact rows, corrects the position and solves the
 * velocities, in that order, because the later stages read what the earlier ones left in the rows.
 * body_contact and body_impulse change velocities between steps and wake the body, since step_body
 * skips a sleeping one.
 */
#include "fx/body.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/place.h"

namespace fx {
namespace {

constexpr float kRestSpeed = 20;
constexpr float kRestSpin = 1;
constexpr float kBounceAbove = 30;
constexpr float kImpactApproach = 30;
constexpr float kImpactStrength = 250;
// Gap left between a pushed-out point and the surface, so the next trace does not start on it.
constexpr float kSkin = 0.05f;
constexpr int kSolverPasses = 4;
// Must stay ascending: the search takes the first free height, and back() is the fallback when all
// are blocked.
constexpr std::array<float, 6> kLiftProbes{2, 4, 8, 16, 32, 64};
constexpr float kProbeLength = 0.1f;
// Tied to the 0.0625 (1/16 of a turn) in hull_from_bounds: change both together or the circle no
// longer closes evenly.
constexpr int kCylinderPoints = 16;

Mat3 rotation_matrix(const Quat& q) {
  // Columns are the images of the model axes.
  const Vec3 a0 = rotate(q, {1, 0, 0}), a1 = rotate(q, {0, 1, 0}), a2 = rotate(q, {0, 0, 1});
  return {{{a0[0], a1[0], a2[0]}, {a0[1], a1[1], a2[1]}, {a0[2], a1[2], a2[2]}}};
}

// Quaternions are x, y, z, w. The product applies b first, then a, so the order of arguments
// matters.
Quat hamilton(const Quat& a, const Quat& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Quat normalised(const Quat& q) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

// Takes the axes as rows. Each branch picks a t that is at least 1, which keeps the square root
// and the division well away from zero. Rows (0,1,0), (-1,0,0), (0,0,1) reach the third branch: t
// = 2, s = 0.354, giving (0, 0, 0.707, 0.707), a quarter turn about z.
Quat quat_from_axes(const Axes& m) {
  const float m0 = m[0][0], m1 = m[0][1], m2 = m[0][2], m3 = m[1][0], m4 = m[1][1], m5 = m[1][2], m6 = m[2][0],
              m7 = m[2][1], m8 = m[2][2];
  Quat q{};
  if (m8 <= 0) {
    if (m4 <= m0) {
      const float t = 1 + m0 - m4 - m8, s = 0.5f / std::sqrt(t);
      q = {t * s, (m1 + m3) * s, (m2 + m6) * s, (m5 - m7) * s};
    } else {
      const float t = 1 - m0 + m4 - m8, s = 0.5f / std::sqrt(t);
      q = {(m1 + m3) * s, t * s, (m5 + m7) * s, (m6 - m2) * s};
    }
  } else if (m0 + m4 <= 0) {
    const float t = 1 - m0 - m4 + m8, s = 0.5f / std::sqrt(t);
    q = {(m2 + m6) * s, (m5 + m7) * s, t * s, (m1 - m3) * s};
  } else {
    const float t = 1 + m0 + m4 + m8, s = 0.5f / std::sqrt(t);
    q = {(m5 - m7) * s, (m6 - m2) * s, (m1 - m3) * s, t * s};
  }
  return normalised(q);
}

float determinant(const Mat3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// When the determinant is too near zero, the off-diagonal terms are dropped. That needs a non-zero
// diagonal, which body_from_frame provides by replacing moments and masses that are not positive.
Mat3 inverse_or_diagonal(const Mat3& m) {
  const float det = determinant(m);
  if (std::fabs(det) > 1e-12f) {
    const float inv = 1.0f / det;
    return {{{(m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv,
              (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv},
             {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv,
              (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv},
             {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv,
              (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv}}};
  }
  return {{{1.0f / m[0][0], 0, 0}, {0, 1.0f / m[1][1], 0}, {0, 0, 1.0f / m[2][2]}}};
}

void wake(RigidBody& body) {
  body.asleep = false;
  // Without this reset, a woken body could fall asleep again on its first slow step.
  body.rest_time = 0;
}

}  // namespace

void box_corners(const Vec3& mins, const Vec3& maxs, std::vector<Vec3>& list) {
  for (unsigned i = 0; i < 8; ++i) {
    list.push_back({(i & 1) ? maxs[0] : mins[0], (i & 2) ? maxs[1] : mins[1], (i & 4) ? maxs[2] : mins[2]});
  }
}

BodyHull hull_from_bounds(const Vec3& mins_in, const Vec3& maxs_in, const assets::zone::PhysGeomList* geoms) {
  Vec3 mins = mins_in, maxs = maxs_in;
  // A flat model would give a flat hull with no inertia about two axes: it stands in as a cube.
  if (mins[0] == maxs[0] || mins[1] == maxs[1] || mins[2] == maxs[2]) {
    mins = {-50, -50, -50};
    maxs = {50, 50, 50};
  }
  BodyHull hull;
  std::vector<Vec3> points;
  // With geometry present the bounds are ignored; a null or empty list falls back to the box.
  if (geoms && !geoms->geoms->empty()) {
    for (const assets::zone::PhysGeom& geom : *geoms->geoms) {
      const Axes rows{geom.orientation[0], geom.orientation[1], geom.orientation[2]};
      // A brush takes precedence over the kind, and its bounds are used without the orientation or
      // offset.
      if (geom.brush) {
        box_corners(geom.brush->mins, geom.brush->maxs, points);
      } else if (geom.kind == 1) {
        std::vector<Vec3> corners;
        box_corners(-geom.half_lengths, geom.half_lengths, corners);
        for (const Vec3& p : corners) points.push_back(p[0] * rows[0] + p[1] * rows[1] + p[2] * rows[2] + geom.offset);
      } else {
        // Any other kind is sampled as two circles of 16 points, one at each end of the first axis
        // row. The third half length is not read.
        const float radius = geom.half_lengths[1], half = geom.half_lengths[0];
        for (const float side : {-1.0f, 1.0f}) {
          const Vec3 centre = geom.offset + side * half * rows[0];
          for (int k = 0; k < kCylinderPoints; ++k) {
            const float theta = static_cast<float>(k) * 0.0625f * 2.0f * std::numbers::pi_v<float>;
            points.push_back(centre + radius * std::cos(theta) * rows[1] + radius * std::sin(theta) * rows[2]);
          }
        }
      }
    }
    hull.center_of_mass = geoms->center_of_mass;
    hull.moments = geoms->moments_of_inertia;
    hull.products = geoms->products_of_inertia;
  } else {
    box_corners(mins, maxs, points);
    hull.center_of_mass = 0.5f * (mins + maxs);
    const Vec3 d = maxs - mins;
    // Moments of a solid box per unit mass; the products stay zero by symmetry. A 2 x 4 x 6 box
    // gets (16 + 36) / 12 = 4.33 about x.
    hull.moments = {(d[1] * d[1] + d[2] * d[2]) / 12, (d[0] * d[0] + d[2] * d[2]) / 12,
                    (d[0] * d[0] + d[1] * d[1]) / 12};
  }
  hull.points = relative_points(points, hull.center_of_mass);
  return hull;
}

BodyHull hull_from_model(const assets::zone::XModel& model) {
  return hull_from_bounds(model.mins, model.maxs, model.phys_geoms.get());
}

BodyHull hull_with_mass(const BodyHull& hull, const Vec3& center_of_mass, const Vec3& moments, const Vec3& products) {
  BodyHull moved{nullptr, center_of_mass, moments, products};
  // The points are already relative to the old centre, so only the difference is taken off. Moving
  // the centre from (1,1,1) to (0,0,0) turns the point (-1,-1,-1) into (0,0,0).
  moved.points = relative_points(*hull.points, center_of_mass - hull.center_of_mass);
  return moved;
}

RigidBody body_from_frame(const assets::zone::PhysPreset& preset, const BodyHull& hull, const Vec3& origin,
                          const Axes& axes, const Vec3& velocity) {
  RigidBody body;
  body.orientation = quat_from_axes(axes);
  body.mass = preset.mass > 0 ? preset.mass : 1;
  const auto moment = [](float m) { return m > 0 ? m : 100.0f; };
  const Vec3 i{moment(hull.moments[0]), moment(hull.moments[1]), moment(hull.moments[2])};
  const Vec3& p = hull.products;
  const float m = body.mass;
  body.inertia = {{{m * i[0], m * p[0], m * p[1]}, {m * p[0], m * i[1], m * p[2]}, {m * p[1], m * p[2], m * i[2]}}};
  body.inverse_inertia = inverse_or_diagonal(body.inertia);
  // The position is the centre of mass, not the model origin: origin (10,0,0) with an unrotated
  // centre (1,1,1) gives (11,1,1). body_point_to_world undoes this through origin_offset.
  body.position = origin + rotate(body.orientation, hull.center_of_mass);
  body.origin_offset = -hull.center_of_mass;
  body.velocity = velocity;
  body.bounce = preset.bounce;
  body.friction = preset.friction;
  if (preset.snd_alias_prefix && !preset.snd_alias_prefix->empty()) body.sound_prefix = preset.snd_alias_prefix;
  body.points = hull.points;
  return body;
}

void step_body(RigidBody& body, float dt, TraceRef trace) {
  if (body.asleep) return;
  const Vec3 old_position = body.position;
  const Quat old_orientation = body.orientation;

  // Velocity changes before position, so the fall within this step already counts: from rest with
  // dt 0.01 the body gains 8 units/s and drops 0.08.
  body.velocity[2] -= kGravity * dt;
  body.position += body.velocity * dt;
  const Vec3 theta = body.angular_velocity * dt;
  const float angle = length(theta);
  // No spin means no axis, and the division below would be by zero.
  if (angle != 0) {
    const Vec3 axis = theta * (std::sin(angle / 2) / angle);
    // The step's turn goes on the left because the angular velocity is in world axes. Normalising
    // stops rounding errors from building up over many steps.
    body.orientation = normalised(hamilton({axis[0], axis[1], axis[2], std::cos(angle / 2)}, body.orientation));
  }

  // The rows hold the contacts first: `r` is the contact point until the push-out is known.
  std::vector<ContactRow>& rows = body.contacts;
  rows.clear();
  constexpr Vec3 kZero{};
  for (const Vec3& p : *body.points) {
    const Vec3 start = old_position + rotate(old_orientation, p);
    const Vec3 end = body.position + rotate(body.orientation, p);
    const FxTrace hit = trace(start, end, kZero, kZero);
    if (!hit.hit) continue;
    ContactRow row;
    row.r = end;
    float inverse = 0;
    if (usable_inverse_length(hit.normal, inverse)) {
      row.target = start + hit.fraction * (end - start);
      row.normal = hit.normal * inverse;
    } else {
      // A hit with no direction to push along: lift the point to the first free height above it.
      row.target = {end[0], end[1], end[2] + kLiftProbes.back()};
      // Each probe is a short upward trace. If 2, 4 and 8 are blocked, the point goes to 16; if
      // all six are, the target set above stays at 64.
      for (const float k : kLiftProbes) {
        const Vec3 probe{end[0], end[1], end[2] + k};
        if (!trace(probe, {probe[0], probe[1], probe[2] + kProbeLength}, kZero, kZero).hit) {
          row.target = probe;
          break;
        }
      }
      row.normal = {0, 0, 1};
    }
    rows.push_back(row);
  }

  // Each contact is measured with the push so far, so shared depth is not counted twice. Four
  // corners 2 below a floor: the first adds 2.05 and the others find about 0.05 already there.
  Vec3 push{};
  for (const ContactRow& row : rows) {
    const float d = dot(row.r + push - row.target, row.normal);
    if (d < kSkin) push += row.normal * (kSkin - d);
  }
  body.position += push;

  float approach_max = 0, approach_sum = 0;
  for (ContactRow& row : rows) {
    // The position already includes the push, so this must follow the correction above; the two
    // cancel and leave the arm from the centre of mass.
    row.r = row.r + push - body.position;
    // Positive when moving into the surface. It is stored before any impulse, because the solver
    // changes the velocity that the bounce depends on.
    row.approach = -dot(row.normal, body.velocity + cross(body.angular_velocity, row.r));
    approach_max = std::max(approach_max, row.approach);
    approach_sum += row.approach;
  }

  body.impact = false;
  // The fastest contact opens the gate, but the strength uses the mean approach times the mass.
  // Mass 10 at 40 reports 400; mass 1 at 100 gives only 100 and reports nothing.
  if (!rows.empty() && approach_max > kImpactApproach) {
    const float strength = approach_sum / static_cast<float>(rows.size()) * body.mass;
    if (strength >= kImpactStrength) {
      Vec3 mean{};
      for (const ContactRow& row : rows) mean += row.target;
      body.impact = true;
      body.impact_position = mean * (1.0f / static_cast<float>(rows.size()));
      body.impact_normal = rows.front().normal;
      body.impact_strength = strength;
    }
  }

  // Computed once, after the turn: the passes change velocities but not the orientation.
  const Mat3 w = body_world_inv_inertia(body);
  const float inverse_mass = 1.0f / body.mass;
  for (int pass = 0; pass < kSolverPasses; ++pass) {
    for (ContactRow& row : rows) {
      const Vec3& n = row.normal;
      const float vn = dot(n, body.velocity + cross(body.angular_velocity, row.r));
      const float goal = row.approach > kBounceAbove ? body.bounce * row.approach : 0;
      // Speed gained along n per unit of impulse, from both the push and the spin it causes;
      // dividing by it gives the impulse needed.
      const float k = inverse_mass + dot(n, cross(mul(w, cross(row.r, n)), row.r));
      const float lambda = (goal - vn) / k;
      // The limit is on the running total, not the single change: a later pass may take impulse
      // back, but a contact never pulls. With a total of 3 and lambda -5, delta is -3.
      const float delta = std::max(lambda, -row.normal_impulse);
      row.normal_impulse += delta;
      body.velocity += n * (delta * inverse_mass);
      body.angular_velocity += mul(w, cross(row.r, n * delta));

      const Vec3 v = body.velocity + cross(body.angular_velocity, row.r);
      const Vec3 t = v - dot(v, n) * n;
      const float t_len = length(t);
      if (t_len > 0.0001f) {
        const Vec3 t_hat = t * (1.0f / t_len);
        const float kt = inverse_mass + dot(t_hat, cross(mul(w, cross(row.r, t_hat)), row.r));
        float j = t_len / kt;
        // Friction may spend at most friction times the normal impulse, summed over the passes.
        // Mass 3 landing at 40 builds 120; with friction 0.5 at most 60 is spent, slowing a slide
        // of 100 to 80.
        j = std::min(j, std::max(row.normal_impulse * body.friction - row.friction_impulse, 0.0f));
        row.friction_impulse += j;
        body.velocity -= t_hat * (j * inverse_mass);
        body.angular_velocity -= mul(w, cross(row.r, t_hat * j));
      }
    }
  }

  if (length(body.velocity) < kRestSpeed && length(body.angular_velocity) < kRestSpin) {
    body.rest_time += dt;
    if (body.rest_time >= kSleepAfterSeconds) {
      body.asleep = true;
      body.velocity = {};
      body.angular_velocity = {};
    }
  } else {
    // One step over either limit restarts the wait, so the slow time must be unbroken.
    body.rest_time = 0;
  }
}

void body_contact(RigidBody& body, const Vec3& point, const Vec3& direction, float speed, float strength, float lift,
                  float lever) {
  // The lift is added before normalising, so it tilts the direction. If the two cancel out, the
  // push goes straight up.
  const Vec3 d = normalise_or({direction[0], direction[1], direction[2] + lift}, {0, 0, 1});
  const Vec3 r = (1 + lever) * (point - body.position);
  // The dot product of u with the angular velocity is the point's speed along d due to spin, at
  // the lever-scaled arm.
  const Vec3 u = cross(r, d);
  const float deficit = speed - dot(d, body.velocity) - dot(u, body.angular_velocity);
  // Returns before wake, so a body that is already fast enough keeps its sleep state and rest
  // time.
  if (deficit <= 0) return;
  float k = 0.5f + body.mass;
  const float u_len = length(u);
  if (u_len != 0) {
    // The inertia is kept in model axes, so the turning axis is brought into them first; x is then
    // the moment about that axis.
    const Vec3 u_model = rotate(conjugate(body.orientation), u * (1.0f / u_len));
    const float x = dot(u_model, mul(body.inertia, u_model));
    if (x > 0) k += 0.5f * body.mass * u_len * u_len / x;
  }
  // Through the centre u is zero and k is 0.5 + mass. Mass 4, a deficit of 150 and strength 1 give
  // j = 600 / 4.5, about 133, which adds 33 units/s.
  const float j = deficit * strength * body.mass / k;
  body.velocity += d * (j / body.mass);
  body.angular_velocity += mul(body_world_inv_inertia(body), cross(r, d * j));
  wake(body);
}

// The impulse is mass times speed: 4 on mass 2 adds 2 units/s. Away from the centre it also adds
// spin, and the body wakes whatever the size.
void body_impulse(RigidBody& body, const Vec3& point, const Vec3& impulse) {
  body.velocity += impulse * (1.0f / body.mass);
  body.angular_velocity += mul(body_world_inv_inertia(body), cross(point - body.position, impulse));
  wake(body);
}

// Turns the model-axes inverse into world axes as R * inverse * transpose(R). The result holds
// only for the current orientation, so recompute it after the body turns.
Mat3 body_world_inv_inertia(const RigidBody& body) {
  const Mat3 r = rotation_matrix(body.orientation);
  const Mat3& inv = body.inverse_inertia;
  Mat3 out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) sum += r[i][k] * inv[k][l] * r[j][l];
      }
      out[i][j] = sum;
    }
  }
  return out;
}

// Returned as rows, the same layout quat_from_axes takes, so a frame passed to body_from_frame
// comes back unchanged up to rounding.
Axes body_axes(const RigidBody& body) {
  return {rotate(body.orientation, {1, 0, 0}), rotate(body.orientation, {0, 1, 0}), rotate(body.orientation, {0, 0, 1})};
}

Vec3 body_point_to_world(const RigidBody& body) { return body.position + rotate(body.orientation, body.origin_offset); }

}  // namespace fx
