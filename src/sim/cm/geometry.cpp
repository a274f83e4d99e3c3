/*
 * Sweeps the spheres and straight side of a capsule against edges, corners and partition borders,
 * and measures the squared distance from a segment to a triangle. A border sweep first finds when
 * the capsule's side reaches the border's line, then compares heights there; a contact on a
 * rounded end goes to the edge sweep, which reports when the corner sweep must take over. The
 * sweeps use a radius that includes kBackOff and set start_solid only by the plain radius. A hit
 * never raises trace.fraction, so one Trace can pass through many pieces. The distance functions
 * keep no state.
 */
#include "sim/cm/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim::cm {
namespace {

// The centre's sphere for edges, corners and border ends: the back-off is folded into its radius.
float sweep_radius(const TraceWork& work) { return work.radius + kBackOff; }

// Closest points of the segments p1–q1 and p2–q2; the squared distance between them.
float segment_segment_dist2(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
  // Compared with squared lengths, so a segment shorter than about 1e-6 counts as a point.
  constexpr float kDegenerate = 1e-12f;
  const Vec3 d1 = sub(q1, p1);
  const Vec3 d2 = sub(q2, p2);
  const Vec3 r = sub(p1, p2);
  const float a = dot(d1, d1);
  const float e = dot(d2, d2);
  const float f = dot(d2, r);
  float s, t;
  if (a <= kDegenerate && e <= kDegenerate) {
    s = t = 0;
  } else if (a <= kDegenerate) {
    s = 0;
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = dot(d1, r);
    if (e <= kDegenerate) {
      t = 0;
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = dot(d1, d2);
      const float denom = a * e - b * b;
      // Parallel segments have no single closest pair, so s starts at 0 and the step for t finds
      // its partner.
      s = denom != 0 ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      // Once t is held at an end, s has to be solved again for that end point, or the pair would
      // no longer be the closest.
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  return length_squared(sub(add_scaled(p1, s, d1), add_scaled(p2, t, d2)));
}

}  // namespace

// The edge runs from a to a - e, so e points from the second end to the first. The sweep solves
// for the infinite line, then uses dot(e, c) to place the contact: 0 or more is before a, and -b
// or less is past the other end. With w (-10, 0, -5), d (20, 0, 0), e (0, 0, 10) and a padded
// radius of 2, k is 20000, root 4000 and m 40000, so t is 0.4 and x is -2.
EdgeSweep sweep_sphere_edge(const TraceWork& work, const Vec3& q, const Vec3& a, const Vec3& e, Trace& trace) {
  const float big_r = sweep_radius(work);
  const Vec3& d = work.delta;
  const Vec3 w = sub(q, a);
  const Vec3 n = cross(e, d);
  const float v = dot(w, n);
  const float m = dot(n, n);
  const float b = dot(e, e);
  // Positive only if the path's line passes closer to the edge's line than the padded radius; v
  // squared over m is that distance squared.
  const float reach = big_r * big_r * m - v * v;
  // Also a move parallel to the edge: m is 0.
  if (reach <= 0) return EdgeSweep::Miss;
  const float k = dot(cross(w, e), n);
  const float root = std::sqrt(reach * b);
  // The second root is when the sphere leaves the line's reach. If that is before the start, the
  // contact is behind it.
  if ((k + root) / m < 0) return EdgeSweep::Miss;
  const float t = (k - root) / m;
  if (!(t < trace.fraction)) return EdgeSweep::Miss;
  if (t >= 0) {
    const Vec3 c = add_scaled(w, t, d);
    const float s = dot(e, c);
    if (s >= 0) return EdgeSweep::BeforeFirst;
    if (s <= -b) return EdgeSweep::PastSecond;
    trace.fraction = t;
    // Removing the part along the edge leaves a vector of length big_r, so the division gives a
    // unit normal.
    const Vec3 off = sub(c, scale(e, s / b));
    trace.normal = {off[0] / big_r, off[1] / big_r, off[2] / big_r};
    return EdgeSweep::Hit;
  }
  // The first root is negative, so the sphere starts within the padded radius and the start
  // position decides which part of the edge is nearest.
  const float s = dot(e, w);
  if (s >= 0) return EdgeSweep::BeforeFirst;
  if (s <= -b) return EdgeSweep::PastSecond;
  const Vec3 c = sub(w, scale(e, s / b));
  if (dot(d, c) >= 0) return EdgeSweep::Miss;
  trace.normal = normalized(c);
  trace.fraction = 0;
  const float r = work.radius;
  // True when the roots for the plain radius lie on either side of 0. A start within the back-off
  // margin alone stops the move but is not solid.
  trace.start_solid = k * k < b * (r * r * m - v * v);
  return EdgeSweep::Hit;
}

bool sweep_sphere_corner(const TraceWork& work, const Vec3& q, const Vec3& k, Trace& trace) {
  const float big_r = sweep_radius(work);
  const Vec3& d = work.delta;
  const Vec3 w = sub(q, k);
  const float e = dot(w, d);
  // Besides rejecting moves away, this guarantees that w is not zero, so the division by len below
  // is defined.
  if (e >= 0) return false;
  const float dist2 = dot(w, w);
  if (dist2 <= big_r * big_r) {
    trace.fraction = 0;
    const float len = std::sqrt(dist2);
    trace.normal = {w[0] / len, w[1] / len, w[2] / len};
    if (dist2 < work.radius * work.radius) trace.start_solid = true;
    return true;
  }
  // A negative value means no contact, and the check that follows rejects it together with values
  // under a thousandth of e * e.
  const float disc = e * e - (dist2 - big_r * big_r) * work.length_squared;
  // A grazing touch.
  if (e * e * 0.001f > disc) return false;
  const float t = (-std::sqrt(disc) - e) / work.length_squared;
  if (!(t < trace.fraction)) return false;
  trace.fraction = t;
  const Vec3 at = add_scaled(w, t, d);
  Vec3 normal{at[0] / big_r, at[1] / big_r, at[2] / big_r};
  // One Newton step corrects the length for rounding. A squared length of 1.02 gives a factor of
  // 0.99 and a new squared length of about 0.9997.
  trace.normal = scale(normal, (3.0f - dot(normal, normal)) * 0.5f);
  return true;
}

// h picks the capsule's sphere: -offset for the lower one, offset for the upper.
void sweep_border_cap(const TraceWork& work, const assets::zone::PartitionBorder& border, float h, Trace& trace) {
  const Vec3 q = add(work.start, Vec3{0, 0, h});
  const float nx = border.line[0];
  const float ny = border.line[1];
  const float dist = border.line[2];
  // u is measured along (ny, -nx) from the foot of the line's normal. With normal (1, 0) and dist
  // 10, u = 5 is the point (10, -5).
  const auto at = [&](float u, float z) { return Vec3{dist * nx + u * ny, dist * ny - u * nx, z}; };
  const Vec3 e0 = at(border.start, border.base_height);
  const Vec3 e1 = at(border.start + border.length, border.base_height + border.length * border.height_slope);
  const EdgeSweep result = sweep_sphere_edge(work, q, e0, sub(e0, e1), trace);
  if (result == EdgeSweep::Hit) {
    trace.walkable = false;
    return;
  }
  if (result == EdgeSweep::Miss) return;
  if (sweep_sphere_corner(work, q, result == EdgeSweep::BeforeFirst ? e0 : e1, trace)) trace.walkable = false;
}

void sweep_capsule_border(const TraceWork& work, const assets::zone::PartitionBorder& border, Trace& trace) {
  const float nx = border.line[0];
  const float ny = border.line[1];
  const float dist = border.line[2];
  const Vec3& s = work.start;
  const Vec3& d = work.delta;
  const float big_r = sweep_radius(work);
  const float r = work.radius;
  const float o = work.offset;
  const float e = nx * d[0] + ny * d[1];
  // Borders stop only movement against their normal. This also keeps the next division away from
  // zero.
  if (e >= 0) return;
  // The fraction at which the centre is big_r in front of the line. With dist 10, normal (1, 0),
  // start x 30, move -20 and big_r 5, it is 0.75, at x = 15.
  float f = (dist - (nx * s[0] + ny * s[1]) + big_r) / e;
  // A contact slightly behind the start still counts, up to big_r of travel, so a capsule already
  // pressed into the border is held. One deeper than that passes.
  if (!(f < trace.fraction && work.length * f >= -big_r)) return;
  float u = (s[0] + f * d[0]) * ny + (s[1] + f * d[1]) * -nx - border.start;
  float contact;
  if (u >= 0 && u <= border.length) {
    contact = std::max(f, 0.0f);
  } else {
    // The nearer end, as a vertical line.
    const float end_u = u < 0 ? 0.0f : border.length;
    const float along = border.start + end_u;
    const float px = dist * nx + along * ny;
    const float py = dist * ny - along * nx;
    const float end_z = border.base_height + end_u * border.height_slope;
    const float wx = s[0] - px;
    const float wy = s[1] - py;
    const float b = d[0] * wx + d[1] * wy;
    if (b >= 0) return;
    const float w2 = wx * wx + wy * wy;
    if (w2 < big_r * big_r) {
      // Within reach of the end at the start, only the straight side is considered; the rounded
      // ends are not tried.
      if (o >= std::fabs(end_z - s[2])) {
        trace.fraction = 0;
        trace.normal = {nx, ny, 0};
        trace.walkable = false;
        if (w2 < r * r) trace.start_solid = true;
      }
      return;
    }
    const float disc = b * b - (w2 - big_r * big_r) * work.length_squared;
    if (disc < 0) return;
    const float c = (-b - std::sqrt(disc)) / work.length_squared;
    if (!(c < trace.fraction && c > 0)) return;
    u = end_u;
    f = c;
    contact = c;
  }
  // The border's height at the contact relative to the capsule's centre. With offset 20 and radius
  // 15, g = 10 meets the straight side, g = -30 goes to the lower sphere and g = 40 misses.
  const float g = border.base_height + u * border.height_slope - (s[2] + d[2] * f);
  if (g >= -o && g <= o) {
    trace.fraction = contact;
    trace.walkable = false;
    trace.normal = {nx, ny, 0};
  } else if (g < -o) {
    if (g > -o - r) sweep_border_cap(work, border, -o, trace);
  } else if (g < o + r) {
    sweep_border_cap(work, border, o, trace);
  }
}

// Tries the corners and edges in turn and falls through to the face only when none of them claims
// p. The products vc, vb and va are unscaled weights of c, b and a; one that is not positive puts
// p on or beyond the opposite edge.
Vec3 closest_point_on_triangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 ab = sub(b, a);
  const Vec3 ac = sub(c, a);
  const Vec3 ap = sub(p, a);
  const float d1 = dot(ab, ap);
  const float d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vec3 bp = sub(p, b);
  const float d3 = dot(ab, bp);
  const float d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  // For a (0, 0, 0), b (4, 0, 0), c (0, 4, 0) and p (1, -2, 0), d1 is 4 and d3 is -12, so the
  // point lies a quarter of the way along ab, at (1, 0, 0).
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return add_scaled(a, d1 / (d1 - d3), ab);
  const Vec3 cp = sub(p, c);
  const float d5 = dot(ab, cp);
  const float d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return add_scaled(a, d2 / (d2 - d6), ac);
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    return add_scaled(b, (d4 - d3) / ((d4 - d3) + (d5 - d6)), sub(c, b));
  }
  const float denom = 1.0f / (va + vb + vc);
  const float v = vb * denom;
  const float w = vc * denom;
  return add(add_scaled(a, v, ab), scale(ac, w));
}

float segment_triangle_dist2(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = cross(sub(b, a), sub(c, a));
  const float sp = dot(n, sub(p, a));
  const float sq = dot(n, sub(q, a));
  // The ends lie strictly on opposite sides of the plane. An end exactly on it is left to the
  // point distances below.
  if (sp * sq < 0) {
    const Vec3 x = add_scaled(p, sp / (sp - sq), sub(q, p));
    if (closest_point_on_triangle(x, a, b, c) == x) return 0;
    // Rounding can keep the closest point from equalling x exactly, so the crossing is also
    // checked against the inner side of each edge.
    const bool inside = dot(cross(sub(b, a), sub(x, a)), n) >= 0 && dot(cross(sub(c, b), sub(x, b)), n) >= 0 &&
                        dot(cross(sub(a, c), sub(x, c)), n) >= 0;
    if (inside) return 0;
  }
  float best = std::numeric_limits<float>::infinity();
  const auto consider = [&](float candidate) {
    // A triangle whose a and b coincide can give 0 / 0 in the closest-point step. Such a result is
    // dropped and the remaining distances decide.
    if (!std::isnan(candidate)) best = std::min(best, candidate);
  };
  consider(length_squared(sub(p, closest_point_on_triangle(p, a, b, c))));
  consider(length_squared(sub(q, closest_point_on_triangle(q, a, b, c))));
  // Without a crossing, the shortest gap involves either an end of the segment or an edge of the
  // triangle, so these five candidates cover it.
  consider(segment_segment_dist2(p, q, a, b));
  consider(segment_segment_dist2(p, q, b, c));
  consider(segment_segment_dist2(p, q, c, a));
  return best;
}

}  // namespace sim::cm
