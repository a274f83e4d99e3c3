// Collision meshes: triangle soups that a leaf lists through entries of a tree of axis-aligned boxes. The
// traced box meets them as a vertical capsule (a point trace as a ray); the tree rejects whole subtrees
// before a triangle is fetched.
#pragma once

#include <array>
#include <cstdint>

#include "sim/cm/trace.h"

namespace sim::cm {

// Position test of the capsule at the work's start against one tree entry.
void test_mesh(const CollisionWorld& world, const TraceWork& work, std::uint32_t entry, Trace& trace);
// Moving test; shortens the trace as a brush does.
void trace_mesh(const CollisionWorld& world, const TraceWork& work, std::uint32_t entry, Trace& trace);
// The three corners of a triangle, in index order.
std::array<Vec3, 3> mesh_triangle(const Clipmap& clip_map, std::uint32_t triangle);
// (C − A) × (B − A) of corners A, B, C: the face the mesh tests meet from the front.
inline Vec3 triangle_normal(const std::array<Vec3, 3>& t) { return cross(sub(t[2], t[0]), sub(t[1], t[0])); }

}  // namespace sim::cm
