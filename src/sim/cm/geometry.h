// The geometric primitives of the mesh tests: a sphere swept against a triangle edge, corner or partition
// border, a capsule swept against a border, and two closest-distance queries. The sweeps take the capsule
// (radius, offset) and the move from the TraceWork and write their hit into the Trace only when it is
// nearer than the trace's fraction; they use radius + 0.125 in place of a separate back-off.
#pragma once

#include <cstdint>

#include "assets/zone/clipmap.h"
#include "sim/cm/trace.h"

namespace sim::cm {

enum class EdgeSweep : std::uint8_t { Hit, Miss, BeforeFirst, PastSecond };

// The sphere of radius + 0.125 moving from q along the work's delta against the edge from a to a − e.
EdgeSweep sweep_sphere_edge(const TraceWork& work, const Vec3& q, const Vec3& a, const Vec3& e, Trace& trace);
// The same sphere against a corner k; true when it changed the trace.
bool sweep_sphere_corner(const TraceWork& work, const Vec3& q, const Vec3& k, Trace& trace);
void sweep_capsule_border(const TraceWork& work, const assets::zone::PartitionBorder& border, Trace& trace);
// The sphere centred h above the work's start against the border's sloped top edge and its ends.
void sweep_border_cap(const TraceWork& work, const assets::zone::PartitionBorder& border, float h, Trace& trace);

Vec3 closest_point_on_triangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);
float segment_triangle_dist2(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c);

}  // namespace sim::cm
