/*
 * Clips a line against an upright box one axis at a time, then turns the height of the entry
 * point, as a share of the box height, into a body-part code. The box stays aligned to the axes
 * whatever the yaw, which matters just for telling left legs from right. A line that fails any
 * axis returns the default BoxHit, the miss.
 */
#include "sim/pm/hit_box.h"

#include <algorithm>
#include <array>

#include "sim/skel/math.h"
#include "util/check.h"

namespace sim::pm {
namespace {

constexpr std::array<float, 3> kStanceHeights = {70, 50, 30};
constexpr float kHalfWidth = 15;

std::uint8_t code(HitLocation location) { return static_cast<std::uint8_t>(location); }

}  // namespace

BoxHit ray_hits_player_box(const Vec3& start, const Vec3& end, const Vec3& box_origin, float yaw_degrees,
                           int stance_index) {
  ORVIK_CHECK(stance_index >= 0 && stance_index < 3, "stance index out of range");
  const float height = kStanceHeights[static_cast<std::size_t>(stance_index)];
  const Vec3 box_min = add(box_origin, {-kHalfWidth, -kHalfWidth, 0});
  const Vec3 box_max = add(box_origin, {kHalfWidth, kHalfWidth, height});
  const Vec3 d = sub(end, start);

  float entry = 0;
  float exit = 1;
  for (int axis = 0; axis < 3; ++axis) {
    // Parallel to this axis the divisions below would be by zero, so the start must simply lie
    // between the two faces, a face itself included.
    if (d[axis] == 0) {
      if (start[axis] < box_min[axis] || start[axis] > box_max[axis]) return {};
      continue;
    }
    const float t1 = (box_min[axis] - start[axis]) / d[axis];
    const float t2 = (box_max[axis] - start[axis]) / d[axis];
    entry = std::max(entry, std::min(t1, t2));
    exit = std::min(exit, std::max(t1, t2));
    if (entry > exit) return {};
  }

  const Vec3 hit = add_scaled(start, entry, d);
  const float h = (hit[2] - box_origin[2]) / height;
  if (h >= 0.88f) return {code(HitLocation::Head), entry};
  if (h >= 0.65f) return {code(HitLocation::TorsoUpper), entry};
  if (h >= 0.45f) return {code(HitLocation::TorsoLower), entry};
  const skel::SinCos yaw = skel::sin_cos_deg(yaw_degrees);
  // Sign of the cross product of facing and offset: at yaw 0 it reduces to hit y above origin y.
  const bool left = yaw.cos * (hit[1] - box_origin[1]) > yaw.sin * (hit[0] - box_origin[0]);
  const HitLocation right_code = h >= 0.25f   ? HitLocation::RightLegUpper
                                 : h >= 0.08f ? HitLocation::RightLegLower
                                              : HitLocation::RightFoot;
  // Each left code follows its right one.
  return {static_cast<std::uint8_t>(code(right_code) + (left ? 1 : 0)), entry};
}

}  // namespace sim::pm
