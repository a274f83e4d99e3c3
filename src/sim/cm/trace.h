// Brush traces: sweeping an axis-aligned box (or a point) from a start to an end through a collision world
// and reporting the first contact. Against brushes the box is a box, backed off 0.125 units from what it
// hits; against collision meshes and box-shaped entities it is a vertical capsule (radius and offset of
// the TraceWork). A trace that starts where it ends is a position test.
//
// World and entity traces call trace_brushes once for the map and once per candidate, always on the same
// Trace, so every call can only shorten what earlier calls found:
//
//   sim::cm::Trace trace;
//   sim::cm::trace_brushes(world, trace, start, end, mins, maxs, sim::cm::TraceShape::world(), mask);
//   if (trace.fraction < 1) ...
//
// Traces never fail, never allocate and read the world only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sim/cm/map.h"
#include "sim/cm/vec3.h"

namespace sim::cm {

inline constexpr std::uint16_t kWorldEntity = 1022;
inline constexpr std::uint16_t kNoEntity = 1023;
// How far a box stops in front of what it hits.
inline constexpr float kBackOff = 0.125f;
// A hit plane this steep or flatter is a floor.
inline constexpr float kWalkableNormalZ = 0.7f;

struct Trace {
  float fraction = 1.0f;  // part of the way from start to end that can be travelled
  Vec3 normal{};
  std::uint32_t surface_flags = 0;  // the surface type in bits 20 to 24
  std::int32_t contents = 0;        // of what was hit, or what the start lies in
  std::int32_t material = -1;       // into the clip map's materials
  std::uint16_t entity = kNoEntity;
  bool all_solid = false;
  bool start_solid = false;
  bool walkable = false;
};

// What every trace, sight test and mesh test of one move shares. The start and end are those of the box
// centre; the capsule that meshes and entities see has its sphere centres `offset` above and below it.
struct TraceWork {
  Vec3 bounds_min{};
  Vec3 bounds_max{};
  std::int32_t mask = 0;
  Vec3 start{};
  Vec3 end{};
  Vec3 inverse{};  // 1 / (start − end) per axis, 0 where they are equal
  Vec3 delta{};
  float length = 0;
  float length_squared = 0;
  Vec3 midpoint{};
  Vec3 half_delta{};
  Vec3 abs_half_delta{};
  Vec3 size{};  // half extents
  float radius = 0;
  float offset = 0;
  Vec3 radius_offsets{};  // (radius, radius, offset + radius)
  float bounding_radius = 0;
  bool point = false;
  // The move is long and thin next to its box: mesh tree tests skip their cross-axis checks.
  bool axial_only = false;
};

struct TraceShape {
  enum class Kind : std::uint8_t { World, Model, Box };
  Kind kind = Kind::World;
  std::uint16_t model = 0;  // an inline model of the clip map
  Vec3 mins{};
  Vec3 maxs{};
  std::int32_t contents = 0;

  static TraceShape world() { return {}; }
  static TraceShape inline_model(std::uint16_t index) { return {Kind::Model, index, {}, {}, 0}; }
  static TraceShape box(const Vec3& mins, const Vec3& maxs, std::int32_t contents) {
    return {Kind::Box, 0, mins, maxs, contents};
  }
};

TraceWork setup_trace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::int32_t mask);

// The slab test: true when the segment from start to end (with inverse = 1 / (start − end) per axis, 0
// where they are equal) cannot touch the box [lo, hi] before max_fraction.
inline bool segment_misses_box(const Vec3& start, const Vec3& end, const Vec3& inverse, const Vec3& lo,
                               const Vec3& hi, float max_fraction) {
  float enter = 0.0f;
  float exit = max_fraction;
  for (int a = 0; a < 3; ++a) {
    const float s = start[a];
    const float t = end[a];
    if (s < lo[a]) {
      if (t < lo[a]) return true;
      const float f = (s - lo[a]) * inverse[a];
      if (f >= exit) return true;
      enter = std::max(enter, f);
    } else if (t < lo[a]) {
      const float f = (s - lo[a]) * inverse[a];
      if (f <= enter) return true;
      exit = std::min(exit, f);
    }
  }
  for (int a = 0; a < 3; ++a) {
    const float s = start[a];
    const float t = end[a];
    if (s > hi[a]) {
      if (t > hi[a]) return true;
      const float f = (s - hi[a]) * inverse[a];
      if (f >= exit) return true;
      enter = std::max(enter, f);
    } else if (t > hi[a]) {
      const float f = (s - hi[a]) * inverse[a];
      if (f <= enter) return true;
      exit = std::min(exit, f);
    }
  }
  return false;
}
inline bool segment_misses_box(const TraceWork& work, const Vec3& lo, const Vec3& hi, float max_fraction) {
  return segment_misses_box(work.start, work.end, work.inverse, lo, hi, max_fraction);
}

// Clips the trace against the shape: the whole map, one inline model, or a box with contents.
void trace_brushes(const CollisionWorld& world, Trace& trace, const Vec3& start, const Vec3& end, const Vec3& mins,
                   const Vec3& maxs, const TraceShape& shape, std::int32_t mask);

}  // namespace sim::cm
