/*
 * Traces a moving vertical capsule against box entities reduced to capsules, and against shapes
 * that have an origin and angles. For an entity, entity_capsule derives the radius and sphere
 * offset once, then test_capsule answers for a position and trace_capsule for a move, choosing
 * between sphere and cylinder tests by height. For a placed shape, trace_model moves the segment
 * into the shape's frame, traces there and turns a new normal back. The moving tests share one
 * Trace, and a hit never raises its fraction, so the nearest hit survives.
 */
#include "sim/cm/entity.h"

#include <algorithm>
#include <cmath>

#include "util/sin_cos.h"

namespace sim::cm {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Sines and cosines in double precision, rounded once, so every build computes the same axes.
float sin_deg(float degrees) { return util::sin_to_float(degrees * kDegreesToRadians); }
float cos_deg(float degrees) { return util::cos_to_float(degrees * kDegreesToRadians); }

void capsule_hit(const EntityCapsule& capsule, Trace& trace) {
  trace.contents = capsule.contents;
  trace.walkable = false;
  trace.surface_flags = 0;
}

// A gap of up to one unit on an axis still counts as touching, so rounding at the faces cannot
// cull a real contact.
bool bounds_touch(const TraceWork& w, const EntityCapsule& capsule) {
  for (int a = 0; a < 3; ++a) {
    if (w.bounds_min[a] > capsule.maxs[a] + 1 || w.bounds_max[a] < capsule.mins[a] - 1) return false;
  }
  return true;
}

}  // namespace

// The three axes are unit length and at right angles, which is what lets trace_model undo to_axes
// without a matrix inverse. A yaw of 90 gives forward (0, 1, 0), left (-1, 0, 0) and up (0, 0, 1).
Axes angle_axes(const Vec3& angles) {
  const float sp = sin_deg(angles[0]), cp = cos_deg(angles[0]);
  const float sy = sin_deg(angles[1]), cy = cos_deg(angles[1]);
  const float sr = sin_deg(angles[2]), cr = cos_deg(angles[2]);
  return {{cp * cy, cp * sy, -sp},
          {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp},
          {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
}

Vec3 to_axes(const Axes& axes, const Vec3& p) { return {dot(p, axes.forward), dot(p, axes.left), dot(p, axes.up)}; }

// A box from (-15, -15, 0) to (15, 15, 70) has its centre at z 35, radius 15 and offset 20, so its
// sphere centres sit at z 15 and 55. When the half height is below the x half width, the offset
// becomes 0 and the capsule is a single sphere.
EntityCapsule entity_capsule(const TraceShape& box) {
  EntityCapsule c;
  c.contents = box.contents;
  c.mins = box.mins;
  c.maxs = box.maxs;
  c.centre = scale(add(box.mins, box.maxs), 0.5f);
  const Vec3 h = sub(box.maxs, c.centre);
  c.radius = std::min(h[0], h[2]);
  c.offset = h[2] - c.radius;
  return c;
}

void test_capsule(const TraceWork& w, const EntityCapsule& capsule, Trace& trace) {
  const float reach = w.radius + capsule.radius;
  const float reach2 = reach * reach;
  const Vec3& s = w.start;
  const Vec3& c = capsule.centre;
  bool overlap = false;
  // End spheres decide the result when the straight parts do not share a height. The comparison is
  // strict, so capsules that exactly touch do not overlap.
  for (const float ours : {w.offset, -w.offset}) {
    for (const float theirs : {capsule.offset, -capsule.offset}) {
      const Vec3 d = sub(add(s, Vec3{0, 0, ours}), add(c, Vec3{0, 0, theirs}));
      overlap = overlap || dot(d, d) < reach2;
    }
  }
  // With the straight parts level with each other, the shortest gap is horizontal, and the end
  // spheres alone could miss it.
  if (!overlap && std::fabs(s[2] - c[2]) <= capsule.offset + w.offset) {
    const float dx = s[0] - c[0];
    const float dy = s[1] - c[1];
    overlap = dx * dx + dy * dy < reach2;
  }
  if (!overlap) return;
  trace.all_solid = trace.start_solid = true;
  trace.fraction = 0;
  trace.surface_flags = 0;
}

bool trace_sphere(const TraceWork& w, const EntityCapsule& capsule, const Vec3& p0, const Vec3& centre, Trace& trace) {
  const float reach = w.radius + capsule.radius;
  const Vec3 v = sub(p0, centre);
  const float v2 = dot(v, v);
  const Vec3& delta = w.delta;
  if (v2 <= reach * reach) {
    trace.fraction = 0;
    trace.start_solid = true;
    const float len = std::sqrt(v2);
    trace.normal = len != 0 ? Vec3{v[0] / len, v[1] / len, v[2] / len} : Vec3{};
    capsule_hit(capsule, trace);
    // A sphere is convex, so if the start and the end are both inside, the whole path is.
    const Vec3 end = sub(add(p0, delta), centre);
    if (dot(end, end) <= reach * reach) trace.all_solid = true;
    return true;
  }
  const float b = dot(v, delta);
  // Moving away or sideways cannot hit. This also returns for a zero move, before the divisions by
  // length_squared and b.
  if (b >= 0) return false;
  const float disc = b * b - (v2 - reach * reach) * w.length_squared;
  if (disc < 0) return false;
  const float len = std::sqrt(v2);
  // The first root of the quadratic for distance equal to reach. As b is negative, the last term
  // shortens the move; head-on it takes off kBackOff units of travel.
  const float t = (-b - std::sqrt(disc)) / w.length_squared + kBackOff * len / b;
  if (!(t < trace.fraction)) return false;
  // The back-off can push t below 0 when the start is already almost touching.
  trace.fraction = std::max(t, 0.0f);
  trace.normal = {v[0] / len, v[1] / len, v[2] / len};
  capsule_hit(capsule, trace);
  return true;
}

// Solves the contact as a circle in x and y, then accepts it only where the straight parts share a
// height. A false result leaves the rounded ends for trace_capsule to test.
bool trace_cylinder(const TraceWork& w, const EntityCapsule& capsule, Trace& trace) {
  const float reach = w.radius + capsule.radius;
  const float height = w.offset + capsule.offset;
  const Vec3& s = w.start;
  const Vec3& c = capsule.centre;
  const float vx = s[0] - c[0];
  const float vy = s[1] - c[1];
  const float v2 = vx * vx + vy * vy;
  const float len = std::sqrt(v2);
  const Vec3 normal = len != 0 ? Vec3{vx / len, vy / len, 0} : Vec3{};
  if (v2 <= reach * reach) {
    if (std::fabs(s[2] - c[2]) > height) return false;
    trace.fraction = 0;
    trace.start_solid = true;
    trace.normal = normal;
    capsule_hit(capsule, trace);
    if (std::fabs(w.end[2] - c[2]) <= height) trace.all_solid = true;
    return true;
  }
  const float dx = w.delta[0];
  const float dy = w.delta[1];
  const float b = vx * dx + vy * dy;
  // A purely vertical move gives b = 0 and leaves here, so d2 is not zero below.
  if (b >= 0) return false;
  const float d2 = dx * dx + dy * dy;
  const float disc = b * b - (v2 - reach * reach) * d2;
  if (disc < 0) return false;
  const float u = kBackOff * len;
  const float t = (-b - std::sqrt(disc)) / d2 + u / b;
  if (!(t < trace.fraction)) return false;
  // Subtracting u / b removes the back-off again, so the height is checked at the true contact
  // rather than short of it.
  const float z = s[2] + (t - u / b) * w.delta[2];
  if (std::fabs(z - c[2]) > height) return false;
  trace.fraction = std::max(t, 0.0f);
  trace.normal = normal;
  capsule_hit(capsule, trace);
  return true;
}

void trace_capsule(const TraceWork& w, const EntityCapsule& capsule, Trace& trace) {
  if (!bounds_touch(w, capsule)) return;
  const float o = w.offset;
  const float tb0 = w.start[2] - o;
  const float tt0 = w.start[2] + o;
  const float tb1 = w.end[2] - o;
  const float et = capsule.centre[2] + capsule.offset;
  const float eb = capsule.centre[2] - capsule.offset;
  const Vec3 top = add(w.start, Vec3{0, 0, o});
  const Vec3 bottom = add(w.start, Vec3{0, 0, -o});
  const Vec3 entity_top = add(capsule.centre, Vec3{0, 0, capsule.offset});
  const Vec3 entity_bottom = add(capsule.centre, Vec3{0, 0, -capsule.offset});
  // The order follows the start height. With et at 55, a mover of offset 20 centred at z 200 has
  // tb0 at 180, so its lower sphere meets the entity's upper one first. The cylinder comes next,
  // and the opposite ends are tried only if the move goes on past them.
  if (tb0 <= et) {
    if (tt0 < eb && (trace_sphere(w, capsule, top, entity_bottom, trace) || w.delta[2] <= 0)) return;
    if (trace_cylinder(w, capsule, trace)) return;
    if (tb1 > et) {
      trace_sphere(w, capsule, bottom, entity_top, trace);
      return;
    }
  } else {
    if (trace_sphere(w, capsule, bottom, entity_top, trace) || w.delta[2] >= 0) return;
    if (trace_cylinder(w, capsule, trace) || tb1 > et) return;
  }
  // The tt0 condition keeps a mover that started below from repeating the sphere test it has
  // already failed.
  if (eb > w.end[2] + o && tt0 >= eb) trace_sphere(w, capsule, top, entity_bottom, trace);
}

PlacedSegment place_segment(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                            const Vec3& origin, const Vec3& angles) {
  PlacedSegment placed;
  // Moving the box's middle into the segment leaves extents symmetric about zero. Heights 0 to 70
  // become -35 to 35, and both ends of the segment rise by 35.
  const Vec3 c = scale(add(mins, maxs), 0.5f);
  placed.mins = sub(mins, c);
  placed.maxs = sub(maxs, c);
  placed.start = sub(add(start, c), origin);
  placed.end = sub(add(end, c), origin);
  // Unturned shapes skip the rotation and its rounding. The comparison is exact, so an angle of
  // 360 still takes the turned path.
  if (angles[0] == 0 && angles[1] == 0 && angles[2] == 0) return placed;
  placed.is_turned = true;
  placed.axes = angle_axes(angles);
  placed.start = to_axes(placed.axes, placed.start);
  placed.end = to_axes(placed.axes, placed.end);
  return placed;
}

void trace_model(const CollisionWorld& world, Trace& trace, const Vec3& start, const Vec3& end, const Vec3& mins,
                 const Vec3& maxs, const TraceShape& shape, std::int32_t mask, const Vec3& origin,
                 const Vec3& angles) {
  const PlacedSegment p = place_segment(start, end, mins, maxs, origin, angles);
  const float before = trace.fraction;
  trace_brushes(world, trace, p.start, p.end, p.mins, p.maxs, shape, mask);
  // Only a hit made by this call has a normal in the shape's frame. Without the fraction check, an
  // earlier hit's world normal would be turned as well.
  if (p.is_turned && trace.fraction < before) {
    const Vec3& n = trace.normal;
    trace.normal = add(add(scale(p.axes.forward, n[0]), scale(p.axes.left, n[1])), scale(p.axes.up, n[2]));
  }
}

}  // namespace sim::cm
