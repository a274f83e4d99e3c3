// Walking a swept segment down a tree of split planes (the plane tree, leaf brush trees, the entity world's
// area nodes): where a segment that straddles a split is cut into the part on the near side and the part
// on the far side, each widened by the offset that keeps the swept box's extent on both.
#pragma once

#include <algorithm>
#include <cmath>

#include "sim/cm/map.h"
#include "sim/cm/trace.h"
#include "sim/cm/vec3.h"

namespace sim::cm {

// Splits closer to parallel than this walk the near side whole and then the far side whole.
inline constexpr float kParallel = 4.7683716e-7f;

// A point of the swept segment and the trace fraction it stands for.
struct SweepPoint {
  Vec3 at;
  float fraction;
};

inline Vec3 lerp(const Vec3& a, const Vec3& b, float f) {
  return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}
inline SweepPoint lerp(const SweepPoint& a, const SweepPoint& b, float f) {
  return {lerp(a.at, b.at, f), a.fraction + f * (b.fraction - a.fraction)};
}

// How a segment at distances d1 and d2 from a split meets it: walk the near child (0: the side at or above
// the split, 1: the side below) with the segment up to f1, then the far child from f2. A difference of
// distances within `parallel` walks the side above whole, then the side below whole.
struct SplitParts {
  float f1;
  float f2;
  int near;
};

inline SplitParts split_parts(float d1, float d2, float offset, float parallel = kParallel) {
  const float diff = d2 - d1;
  if (std::fabs(diff) <= parallel) return {1.0f, 0.0f, 0};
  const float s = diff < 0 ? d1 : -d1;
  const float abs_diff = std::fabs(diff);
  return {std::min((offset + s) / abs_diff, 1.0f), std::max((s - offset) / abs_diff, 0.0f), diff >= 0 ? 1 : 0};
}

// The distances of a segment's ends from a plane-tree node's plane, and how far the swept box reaches
// past it: its extent on an axial plane, its bounding radius on any other (nothing for a point), and the
// back-off either way.
struct PlaneCrossing {
  float d1;
  float d2;
  float offset;
  // 0: wholly in front, so the walk takes the first child; 1: wholly behind, the second; −1: across it.
  int side() const {
    if (std::min(d1, d2) >= offset) return 0;
    if (std::max(d1, d2) <= -offset) return 1;
    return -1;
  }
};

inline PlaneCrossing plane_crossing(const BspNode& node, const TraceWork& w, const Vec3& p1, const Vec3& p2) {
  if (node.kind < 3) {
    return {p1[node.kind] - node.dist, p2[node.kind] - node.dist, w.size[node.kind] + kBackOff};
  }
  return {dot(node.normal, p1) - node.dist, dot(node.normal, p2) - node.dist,
          w.point ? kBackOff : w.bounding_radius + kBackOff};
}

}  // namespace sim::cm
