// Placing, moving and following effects: a placement from a direction, the side planes of a camera, moving
// a live effect (at its next update, or at once with the elements that move with it), the first element
// that moves with an effect, and points made relative to an origin (the hulls of model elements).
#pragma once

#include <optional>
#include <span>

#include "fx/system.h"
#include "fx/vec.h"

namespace fx {

// Left and up built around a unit forward axis, from (0, 0, 1), or (0, 1, 0) when forward is near vertical.
Axes axes_from_forward(const Vec3& forward);
// Forward along the direction, or (0, 0, 1) when it has none; left and up built around it.
FxPlacement placement_from_dir(const Vec3& origin, const Vec3& direction);
// The four side planes of a view at `position` with axes (forward, left, up); tx = tan(fov / 2), ty = tx / aspect.
std::array<FxPlane, 4> frustum_planes(const Vec3& position, const Axes& axes, float tx, float ty);
// The effect takes the placement at its next update.
void move_to(FxSystem& system, Handle handle, const FxPlacement& placement);
// As move_to, and the elements that move with the effect are carried along now.
void move_with_elements(FxSystem& system, Handle handle, const FxPlacement& placement);

struct RelativeElem {
  std::uint64_t serial = 0;
  Vec3 origin{};
};
// The first living element of the effect that moves with it.
std::optional<RelativeElem> first_relative_elem(FxSystem& system, Handle handle);
// Each point minus the origin, in order, in a new shared array.
Points relative_points(std::span<const Vec3> points, const Vec3& origin);

// The element moves with its effect (run mode 0x80).
bool moves_with_effect(const FxElemDef& def);

}  // namespace fx
