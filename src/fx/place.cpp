/*
 * Builds effect placements and view planes from directions, and shifts running effects to a new
 * placement. Moves go through a handle, and one that finds no effect changes nothing. The new
 * placement is left in the effect's pending field rather than applied here.
 */
#include "fx/place.h"

#include <cmath>
#include <memory>

namespace fx {
namespace {

constexpr std::uint32_t kRunModeMask = 0xC0;
constexpr std::uint32_t kRunRelative = 0x80;

}  // namespace

// `forward` must be unit length, or the third axis is not. A near-vertical forward takes y as
// reference, since its cross product with z would vanish. Forward (1,0,0) gives left (0,1,0) and
// up (0,0,1).
Axes axes_from_forward(const Vec3& forward) {
  const Vec3 ref = std::fabs(forward[2]) >= 0.999f ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
  const Vec3 left = normalise(cross(ref, forward));
  return {forward, left, cross(forward, left)};
}

FxPlacement placement_from_dir(const Vec3& origin, const Vec3& direction) {
  return {origin, axes_from_forward(normalise_or(direction, {0, 0, 1}))};
}

// Normals point inwards, and `tx` and `ty` are half-angle tangents: with `tx` 1, a point 2 ahead
// and 1 left scores 2 - 1 > 0 before normalising, so it is inside.
std::array<FxPlane, 4> frustum_planes(const Vec3& position, const Axes& axes, float tx, float ty) {
  const Vec3 &forward = axes[0], &left = axes[1], &up = axes[2];
  const std::array<Vec3, 4> normals{normalise(tx * forward - left), normalise(tx * forward + left),
                                    normalise(ty * forward - up), normalise(ty * forward + up)};
  std::array<FxPlane, 4> planes{};
  for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = {normals[i], dot(normals[i], position)};
  return planes;
}

// Both mask bits count: 0x80 passes, 0xC0 does not.
bool moves_with_effect(const FxElemDef& def) {
  return (static_cast<std::uint32_t>(def.flags) & kRunModeMask) == kRunRelative;
}

void move_to(FxSystem& system, Handle handle, const FxPlacement& placement) {
  if (FxEffect* effect = find_effect(system, handle)) effect->pending_placement = placement;
}

void move_with_elements(FxSystem& system, Handle handle, const FxPlacement& placement) {
  FxEffect* effect = find_effect(system, handle);
  if (!effect) return;
  const Vec3& old_origin = effect->placement.origin;
  const Axes& a = effect->placement.axes;
  const Axes& b = placement.axes;
  // Reads a vector's components along the old axes and rebuilds it on the new: 2 along old forward
  // becomes 2 along new forward.
  const auto turn = [&](const Vec3& v) { return dot(v, a[0]) * b[0] + dot(v, a[1]) * b[1] + dot(v, a[2]) * b[2]; };
  const auto& elems = *effect->def->elems;
  for (FxElem& elem : effect->elements) {
    if (elem.def_index >= elems.size() || !moves_with_effect(elems[elem.def_index])) continue;
    elem.origin = placement.origin + turn(elem.origin - old_origin);
    elem.velocity = turn(elem.velocity);
    for (Vec3& axis : elem.axes) axis = turn(axis);
  }
  effect->pending_placement = placement;
}

std::optional<RelativeElem> first_relative_elem(FxSystem& system, Handle handle) {
  const FxEffect* effect = find_effect(system, handle);
  if (!effect) return std::nullopt;
  const auto& elems = *effect->def->elems;
  for (const FxElem& elem : effect->elements) {
    if (!elem.dead && elem.def_index < elems.size() && moves_with_effect(elems[elem.def_index])) {
      return RelativeElem{elem.serial, elem.origin};
    }
  }
  return std::nullopt;
}

// Empty input yields an empty list, not a null pointer.
Points relative_points(std::span<const Vec3> points, const Vec3& origin) {
  auto out = std::make_shared<std::vector<Vec3>>();
  out->reserve(points.size());
  for (const Vec3& p : points) out->push_back(p - origin);
  return out;
}

}  // namespace fx
