/*
 * Turns clip brushes into draw surfaces by cutting a large square on each bounding plane with the
 * brush's other planes. brush_world orders the brushes by owning model, gets their planes from
 * brush_planes, and runs each face through plane_square, clip and tidied before writing its
 * vertices and fan indices. Surfaces, vertices and indices grow together, so a surface's base
 * values are the totals at the time it is added. The world's own surfaces come first, and the
 * sorted list and the single cell cover just that run. The last three functions read positions and
 * triangles back from the written bytes.
 */
#include "testkit/gfxworld/brush_world.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "util/bytes.h"
#include "util/check.h"

namespace testkit {
namespace {

using V = ZoneWriter::Vec3;

// Points this close to a plane lie on it: map coordinates are whole units, so this only absorbs rounding.
constexpr float kOnPlane = 0.01f;

V add(const V& a, const V& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V scale(const V& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V normalised(const V& a) {
  const float length = std::sqrt(dot(a, a));
  return length > 0 ? scale(a, 1 / length) : a;
}

// The normal points out of the brush: a point p is inside or on the plane when dot(normal, p) <=
// dist.
struct FacePlane {
  V normal;
  float dist;
  std::int64_t material;  // -1: none
};

// The brush's bounding planes: min x, y, z faces, max x, y, z faces, then its cut sides.
std::vector<FacePlane> brush_planes(const assets::zone::Clipmap& map, const assets::zone::ClipBrush& brush) {
  std::vector<FacePlane> planes;
  for (std::size_t f = 0; f < 6; ++f) {
    const std::size_t axis = f % 3;
    const bool is_max = f >= 3;
    V normal{};
    normal[axis] = is_max ? 1.0f : -1.0f;
    const float at = is_max ? brush.maxs[axis] : brush.mins[axis];
    // A min face looks down its axis, so its distance changes sign: a face at x = 8 has normal
    // (-1, 0, 0) and dist -8, and -x <= -8 keeps x >= 8.
    planes.push_back({normal, is_max ? at : -at, brush.axial_material_num[is_max ? 1 : 0][axis]});
  }
  if (brush.sides) {
    const auto& sides = *map.brush_sides;
    for (std::uint32_t s = 0; s < brush.side_count; ++s) {
      // The brush holds the index of its first side in the map's shared list, so each index is
      // checked before the side is read.
      ORVIK_CHECK(*brush.sides + s < sides.size(), "brush world: brush side past the list");
      const assets::zone::ClipBrushSide& side = sides[*brush.sides + s];
      ORVIK_CHECK(side.plane && *side.plane < map.planes->size(), "brush world: side without a plane");
      const assets::zone::Plane& plane = (*map.planes)[*side.plane];
      planes.push_back({plane.normal, plane.dist, side.material_num});
    }
  }
  return planes;
}

// The part of `polygon` behind the plane (or on it).
std::vector<V> clip(const std::vector<V>& polygon, const FacePlane& plane) {
  std::vector<V> kept;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const V& a = polygon[i];
    const V& b = polygon[(i + 1) % polygon.size()];
    const float da = dot(plane.normal, a) - plane.dist;
    const float db = dot(plane.normal, b) - plane.dist;
    if (da <= kOnPlane) kept.push_back(a);
    // A new corner is made where an edge passes from clearly behind to clearly in front, or back.
    // If an end lies within kOnPlane, that end has already been kept and stands for the crossing.
    // With da = -16 and db = 48 the cut is at 16 / 64 = 0.25 of the edge, and since the signs
    // differ the divisor cannot be zero.
    if ((da < -kOnPlane && db > kOnPlane) || (da > kOnPlane && db < -kOnPlane)) {
      kept.push_back(add(a, scale(sub(b, a), da / (da - db))));
    }
  }
  return kept;
}

// A square on the plane, larger than the brush, counter-clockwise seen from the plane's front.
std::vector<V> plane_square(const FacePlane& plane, const V& centre, float half) {
  // The helper axis must not be parallel to the normal, or the cross product would vanish; planes
  // that face nearly straight up or down use x instead of z.
  const V up = std::abs(plane.normal[2]) < 0.9f ? V{0, 0, 1} : V{1, 0, 0};
  const V right = normalised(cross(up, plane.normal));
  const V top = cross(plane.normal, right);
  // The centre is moved along the normal onto the plane, so the square lies around the part of the
  // plane nearest the brush's middle.
  const V origin = sub(centre, scale(plane.normal, dot(plane.normal, centre) - plane.dist));
  // right × top equals the normal, which makes the corner order below counter-clockwise from the
  // front. clip keeps that order.
  const auto corner = [&](float r, float t) { return add(origin, add(scale(right, r * half), scale(top, t * half))); };
  return {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
}

float polygon_area(const std::vector<V>& polygon, const V& normal) {
  V sum{};
  for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
    sum = add(sum, cross(sub(polygon[i], polygon[0]), sub(polygon[i + 1], polygon[0])));
  }
  // The area is signed: a polygon that runs counter-clockwise about the normal gives a positive
  // value. Fewer than three corners give 0.
  return 0.5f * dot(sum, normal);
}

// Snaps coordinates within rounding of a whole unit onto it, as a map compiler does, and drops corners
// that repeat the one before them (a clip through a corner makes them).
std::vector<V> tidied(std::vector<V> polygon) {
  for (V& p : polygon) {
    for (float& c : p) {
      if (std::abs(c - std::round(c)) < kOnPlane) c = std::round(c);
    }
  }
  std::vector<V> out;
  for (const V& p : polygon) {
    // The first corner is compared with the polygon's last, so a repeat across the closing edge is
    // dropped too.
    const V& before = out.empty() ? polygon.back() : out.back();
    const V d = sub(p, before);
    if (dot(d, d) > kOnPlane * kOnPlane) out.push_back(p);
  }
  return out;
}

std::uint8_t unorm(float c) {
  // -1 becomes 0, 0 becomes 128 (127.5 rounded away from zero) and 1 becomes 255. The clamp holds
  // values that rounding has pushed just past the range.
  return static_cast<std::uint8_t>(std::clamp(std::lround((c + 1.0f) * 127.5f), 0L, 255L));
}

void packed(util::ByteWriter& out, const V& v) { out.u8(unorm(v[0])).u8(unorm(v[1])).u8(unorm(v[2])).u8(255); }

// The two axes a face's texture runs along: the other two of its normal's largest axis.
std::array<std::size_t, 2> texture_axes(const V& normal) {
  std::size_t main = 0;
  for (std::size_t k = 1; k < 3; ++k) {
    // A strict comparison keeps the lower axis on a tie: a cut that leans equally along x and z
    // counts as an x face and is textured along y and z.
    if (std::abs(normal[k]) > std::abs(normal[main])) main = k;
  }
  return {main == 0 ? 1u : 0u, main == 2 ? 1u : 2u};
}

std::uint16_t u16_count(std::size_t n, const char* what) {
  ORVIK_CHECK(n <= std::numeric_limits<std::uint16_t>::max(), what);
  return static_cast<std::uint16_t>(n);
}

// The brush model (1 on) whose bounds hold the brush, or 0 for the world's own brushes.
std::size_t model_of(const assets::zone::Clipmap& map, const assets::zone::ClipBrush& brush) {
  const auto& models = *map.sub_models;
  for (std::size_t k = 1; k < models.size(); ++k) {
    const auto mins = models[k].mins();
    const auto maxs = models[k].maxs();
    bool inside = true;
    // Touching the bounds counts as inside. If several models hold the brush, the lowest numbered
    // one takes it.
    for (std::size_t a = 0; a < 3; ++a) inside = inside && brush.mins[a] >= mins[a] && brush.maxs[a] <= maxs[a];
    if (inside) return k;
  }
  return 0;
}

}  // namespace

GfxWorldZone brush_world(const assets::zone::Clipmap& map,
                         std::span<const ZoneWriter::Ref<ZoneWriter::Material>> materials,
                         std::uint8_t primary_light) {
  GfxWorldZone world;
  util::ByteWriter vertices;
  // The bounds start inside out, so the first surface replaces both ends.
  V mins{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  V maxs = scale(mins, -1);
  std::uint32_t vertex_count = 0;
  // The world's brushes first, then each brush model's in model order: a model's surfaces are one run past
  // the static ones, which the cells list.
  std::vector<std::pair<std::size_t, const assets::zone::ClipBrush*>> ordered;
  for (const assets::zone::ClipBrush& brush : *map.brushes) ordered.emplace_back(model_of(map, brush), &brush);
  // The sort must be stable to keep the map's brush order within each model.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t static_surfaces = 0;
  for (const auto& [model, brush_at] : ordered) {
    const assets::zone::ClipBrush& brush = *brush_at;
    const std::vector<FacePlane> planes = brush_planes(map, brush);
    const V centre = scale(add(brush.mins, brush.maxs), 0.5f);
    const V extent = sub(brush.maxs, brush.mins);
    // The full diagonal plus one reaches past the brush in any direction from the projected
    // centre. A 64-unit cube has a diagonal of about 110.9, so half is about 111.9.
    const float half = std::sqrt(dot(extent, extent)) + 1;
    for (std::size_t f = 0; f < planes.size(); ++f) {
      const FacePlane& face = planes[f];
      std::vector<V> polygon = plane_square(face, centre, half);
      for (std::size_t o = 0; o < planes.size() && !polygon.empty(); ++o) {
        if (o != f) polygon = clip(polygon, planes[o]);
      }
      if (polygon.size() >= 3) polygon = tidied(std::move(polygon));
      // Faces cut down to an edge or a sliver end here. When x + z <= 64 cuts a 64-unit cube, the
      // face at x = 64 keeps just the edge at z = 0 and has no area.
      if (polygon.size() < 3 || polygon_area(polygon, face.normal) < kOnPlane) continue;

      GfxWorldZone::Surface surface;
      surface.base_vertex = vertex_count;
      surface.base_index = static_cast<std::uint32_t>(world.indices.size());
      surface.tri_count = u16_count(polygon.size() - 2, "brush world: too many corners on a face");
      // A negative number or one past the list leaves the surface's default material reference in
      // place.
      if (face.material >= 0 && static_cast<std::size_t>(face.material) < materials.size()) {
        surface.material = materials[static_cast<std::size_t>(face.material)];
      }
      surface.primary_light_index = primary_light;
      surface.flags = model == 0 ? 1 : 0;  // world faces cast sun shadows; a brush model moves
      surface.mins = polygon[0];
      surface.maxs = polygon[0];
      const auto axes = texture_axes(face.normal);
      V tangent{};
      // The tangent is the unit vector of the first texture axis, even on a slanted face, where it
      // does not lie in the face's plane.
      tangent[axes[0]] = 1;
      for (const V& p : polygon) {
        for (std::size_t k = 0; k < 3; ++k) {
          surface.mins[k] = std::min(surface.mins[k], p[k]);
          surface.maxs[k] = std::max(surface.maxs[k], p[k]);
        }
        for (const float c : p) vertices.f32(c);
        vertices.f32(1).u8(255).u8(255).u8(255).u8(255);
        // Texture coordinates come from map position, so neighbouring faces with the same axes
        // line up: 64 units along an axis is 0.5.
        vertices.f32(p[axes[0]] / kWorldTextureScale).f32(p[axes[1]] / kWorldTextureScale).f32(0).f32(0);
        packed(vertices, face.normal);
        packed(vertices, tangent);
      }
      // The polygon runs counter-clockwise seen from the front; the fan goes the other way round.
      const std::uint16_t corners = u16_count(polygon.size(), "brush world: too many corners on a face");
      for (std::uint16_t i = 1; i + 1 < corners; ++i) {
        // Four corners give (0, 2, 1) and (0, 3, 2). Indices count from the surface's base_vertex,
        // so 16 bits suffice however many vertices the world has.
        world.indices.insert(world.indices.end(), {0, static_cast<std::uint16_t>(i + 1), i});
      }
      vertex_count += corners;
      for (std::size_t k = 0; k < 3; ++k) {
        mins[k] = std::min(mins[k], surface.mins[k]);
        maxs[k] = std::max(maxs[k], surface.maxs[k]);
      }
      world.vis.surfaces.push_back(std::move(surface));
      if (model == 0) ++static_surfaces;
    }
  }
  // Without surfaces the inside-out start values would remain, so the bounds become zero.
  if (world.vis.surfaces.empty()) mins = maxs = V{};
  world.vertices = std::move(vertices.data());
  world.mins = mins;
  world.maxs = maxs;

  // This call is made for its check alone: the total, brush models included, must also fit 16
  // bits.
  u16_count(world.vis.surfaces.size(), "brush world: too many surfaces");
  const std::uint16_t surface_count = u16_count(static_surfaces, "brush world: too many surfaces");
  world.vis.static_surface_count = surface_count;
  for (std::uint16_t s = 0; s < surface_count; ++s) world.vis.sorted_surfaces.push_back(s);
  GfxWorldZone::Cell cell;
  for (std::size_t k = 0; k < 3; ++k) {
    // The cell's first six words hold the bounds as float bit patterns, mins and then maxs.
    cell.values[k] = std::bit_cast<std::uint32_t>(mins[k]);
    cell.values[k + 3] = std::bit_cast<std::uint32_t>(maxs[k]);
  }
  cell.nodes.push_back({.mins = mins, .maxs = maxs, .surface_count = surface_count});
  world.cells.push_back(std::move(cell));
  return world;
}

ZoneWriter::Vec3 world_vertex_position(std::span<const std::uint8_t> vertices, std::size_t index) {
  ORVIK_CHECK((index + 1) * kWorldVertexSize <= vertices.size(), "world vertex past the list");
  V p;
  // The bytes carry no alignment promise for floats, so the position is copied out instead of read
  // through a cast.
  std::memcpy(p.data(), vertices.data() + index * kWorldVertexSize, sizeof(p));
  return p;
}

std::array<ZoneWriter::Vec3, 3> world_triangle(std::span<const std::uint8_t> vertices,
                                               std::span<const std::uint16_t> indices, std::uint32_t base_vertex,
                                               std::uint32_t base_index, std::size_t tri) {
  ORVIK_CHECK(base_index + 3 * (tri + 1) <= indices.size(), "world triangle past the indices");
  std::array<V, 3> corners;
  for (std::size_t k = 0; k < 3; ++k) {
    // The base is widened before the index is added, so the sum cannot wrap at 32 bits.
    corners[k] = world_vertex_position(vertices, std::size_t{base_vertex} + indices[base_index + 3 * tri + k]);
  }
  return corners;
}

ZoneWriter::Vec3 triangle_front(const std::array<ZoneWriter::Vec3, 3>& corners) {
  // The operands are in this order because corners run clockwise: (0,0,0), (0,1,0), (1,0,0) gives
  // +z, the side from which they look clockwise.
  return cross(sub(corners[2], corners[0]), sub(corners[1], corners[0]));
}

}  // namespace testkit
