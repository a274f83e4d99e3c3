// Shapes placed in the world: box-shaped entities, which traces meet as vertical capsules, and brush models
// turned by their angles.
#pragma once

#include <cstdint>

#include "sim/cm/trace.h"

namespace sim::cm {

struct Axes {
  Vec3 forward{};
  Vec3 left{};
  Vec3 up{};
};
// The axes of angles in degrees (pitch, yaw, roll).
Axes angle_axes(const Vec3& angles);
// p expressed in the axes: (p · forward, p · left, p · up).
Vec3 to_axes(const Axes& axes, const Vec3& p);

// A Box shape as the traces see it.
struct EntityCapsule {
  std::int32_t contents = 0;
  Vec3 mins{};
  Vec3 maxs{};
  Vec3 centre{};
  float radius = 0;
  float offset = 0;
};
EntityCapsule entity_capsule(const TraceShape& box);

// Position and moving tests of the trace's capsule against a box entity's capsule.
void test_capsule(const TraceWork& work, const EntityCapsule& capsule, Trace& trace);
void trace_capsule(const TraceWork& work, const EntityCapsule& capsule, Trace& trace);
// The sphere path p0 → p0 + delta against a fixed sphere at centre; true on a hit.
bool trace_sphere(const TraceWork& work, const EntityCapsule& capsule, const Vec3& p0, const Vec3& centre,
                  Trace& trace);
// The straight parts of the two capsules; true on a hit.
bool trace_cylinder(const TraceWork& work, const EntityCapsule& capsule, Trace& trace);

// A segment and box moved into the frame of a shape placed at origin and turned by angles: the box
// re-centred on its middle, the segment expressed in the shape's axes when any angle is not zero.
struct PlacedSegment {
  Vec3 start{};
  Vec3 end{};
  Vec3 mins{};
  Vec3 maxs{};
  bool is_turned = false;
  Axes axes{};
};
PlacedSegment place_segment(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                            const Vec3& origin, const Vec3& angles);

// One shape placed at origin and turned by angles (only brush models turn).
void trace_model(const CollisionWorld& world, Trace& trace, const Vec3& start, const Vec3& end, const Vec3& mins,
                 const Vec3& maxs, const TraceShape& shape, std::int32_t mask, const Vec3& origin,
                 const Vec3& angles);

}  // namespace sim::cm
