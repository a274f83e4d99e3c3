/*
 * Builds a decal's mesh by cutting it out of the triangles near it. project() is the entry: it
 * sets up the decal's frame and search box, has world_triangles and gather_model_triangles append
 * candidates to one scratch list, then clips each candidate against six planes and fans what is
 * left into the batch. Both gatherers reject by bounding box first and by takes_marks next, before
 * any triangle is read. Nothing is kept between calls except the storage in the caller's Scratch,
 * whose contents each projection overwrites.
 */
#include "client/decal/decal.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "client/world_query/world_query.h"
#include "util/bytes.h"

namespace decal {
namespace {

namespace z = assets::zone;
using fx::operator+;
using fx::operator-;
using fx::operator*;

constexpr std::size_t kWorldVertexSize = z::gfxworld::kVertexSize;

// Boxes that merely touch count as overlapping, so a flat floor with equal minimum and maximum z
// is still found by a box standing on it.
bool overlaps(const Vec3& a_min, const Vec3& a_max, const Vec3& b_min, const Vec3& b_max) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (a_max[k] < b_min[k] || a_min[k] > b_max[k]) return false;
  }
  return true;
}

// Reads the three little-endian floats at the start of the vertex's record. There is no range
// check here: the caller must have compared the index with the vertex count.
Vec3 world_position(const z::GfxWorld& world, std::size_t vertex) {
  const std::uint8_t* at = world.vertices.data() + vertex * kWorldVertexSize;
  return {util::load_le<float>(at), util::load_le<float>(at + 4), util::load_le<float>(at + 8)};
}

// The scale is folded into the three axis columns, while the origin goes in unscaled as the
// fourth, with 1 as its last component.
world_query::Columns columns_of(const z::StaticModelDraw& draw) {
  world_query::Columns c{};
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t k = 0; k < 3; ++k) c[a][k] = draw.axis[a][k] * draw.scale;
  }
  c[3] = {draw.origin[0], draw.origin[1], draw.origin[2], 1};
  return c;
}

}  // namespace

bool takes_marks(const z::Material* material, std::uint32_t surface_type_bits) {
  if (material == nullptr) return false;
  if ((material->game_flags & kNoMarksFlag) != 0 || (material->state_flags & kNoMarksFlag) != 0) return false;
  // The material may have more types than asked for, but not fewer: 0x30 accepts a request for
  // 0x10, while 0x10 refuses one for 0x30.
  return (material->surface_type_bits & surface_type_bits) == surface_type_bits;
}

void surface_triangles(const z::GfxWorld& world, const z::DrawSurface& surface, std::vector<Corners>& out) {
  const std::size_t vertex_count = world.vertices.size() / kWorldVertexSize;
  const std::size_t index_count = world.indices.size();
  for (std::size_t tri = 0; tri < surface.tri_count; ++tri) {
    // Widened before the sum, so that a large base index is not added in 32 bits where size_t is
    // wider.
    const std::size_t first = std::size_t{surface.base_index} + 3 * tri;
    if (first + 3 > index_count) break;  // every later triangle lies further past the end
    Corners corners{};
    bool inside = true;
    for (std::size_t k = 0; k < 3 && inside; ++k) {
      const std::size_t vertex = std::size_t{surface.base_vertex} + world.indices[first + k];
      inside = vertex < vertex_count;
      if (inside) corners[k] = world_position(world, vertex);
    }
    // One bad vertex drops only its own triangle, since later ones may still use valid vertices.
    if (inside) out.push_back(corners);
  }
}

void world_triangles(const z::GfxWorld& world, const Vec3& mins, const Vec3& maxs, std::uint32_t surface_type_bits,
                     std::vector<Corners>& out) {
  for (const z::DrawSurface& surface : world.static_vis.draw_surfaces) {
    if (!overlaps(surface.mins, surface.maxs, mins, maxs)) continue;
    if (!takes_marks(surface.material.get(), surface_type_bits)) continue;
    surface_triangles(world, surface, out);
  }
}

std::pair<Vec3, Vec3> static_model_box(const z::StaticModelEntry& entry) {
  const auto& v = entry.values;
  // The entry stores its floats as raw 32-bit words, so their bits are reinterpreted; a numeric
  // conversion would give wrong coordinates.
  return {{std::bit_cast<float>(v[0]), std::bit_cast<float>(v[1]), std::bit_cast<float>(v[2])},
          {std::bit_cast<float>(v[3]), std::bit_cast<float>(v[4]), std::bit_cast<float>(v[5])}};
}

void gather_model_triangles(const z::GfxWorld& world, const Vec3& mins, const Vec3& maxs,
                            std::uint32_t surface_type_bits, std::vector<Corners>& out) {
  const z::StaticVisibility& vis = world.static_vis;
  const std::size_t used = std::min(vis.static_model_entries.size(), vis.static_model_draws.size());
  for (std::size_t i = 0; i < used; ++i) {
    const z::StaticModelDraw& draw = vis.static_model_draws[i];
    if (!draw.model) continue;
    const auto [model_min, model_max] = static_model_box(vis.static_model_entries[i]);
    if (!overlaps(model_min, model_max, mins, maxs)) continue;
    const z::XModel& model = *draw.model;
    // A missing list counts as empty, so the index test below skips every surface before either
    // pointer is dereferenced.
    const std::size_t surface_count = model.surfs ? model.surfs->size() : 0;
    const std::size_t material_count = model.materials ? model.materials->size() : 0;
    const world_query::Columns placement = columns_of(draw);
    const z::LodInfo& lod = model.lod_info[0];
    for (std::size_t k = 0; k < lod.surf_count; ++k) {
      const std::size_t index = std::size_t{lod.surf_index} + k;
      if (index >= surface_count || index >= material_count) continue;
      if (!takes_marks((*model.materials)[index].get(), surface_type_bits)) continue;
      const z::Surface& surface = (*model.surfs)[index];
      if (!surface.verts) continue;
      for (std::size_t t = 0; t < surface.tri_count; ++t) {
        const auto triangle = surface.triangle(t);
        if (!triangle) break;
        if (auto corners = world_query::model_triangle(surface.verts->bytes, placement, *triangle)) {
          out.push_back(*corners);
        }
      }
    }
  }
}

// `points` must not view `out`, which is emptied before the first point is read.
void clip_polygon(std::span<const Vec3> points, const Vec3& n, float d, std::vector<Vec3>& out) {
  out.clear();
  out.reserve(points.size() + 1);
  const std::size_t count = points.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Vec3& p = points[i];
    // The modulo closes the polygon by pairing the last point with the first; with no points the
    // loop never runs, so it never divides by zero.
    const Vec3& q = points[(i + 1) % count];
    const float r = fx::dot(n, p) - d, t = fx::dot(n, q) - d;
    if (r <= 0) out.push_back(p);
    // Only an edge whose ends lie strictly on opposite sides crosses: a point on the plane was kept above,
    // and an edge leaving it would add that point a second time.
    if ((r < 0 && t > 0) || (r > 0 && t < 0)) {
      // With ends at signed distances -1 and 1, s is -1 / -2 = 0.5, the middle of the edge. The
      // signs differ strictly, so the divisor cannot be zero.
      const float s = r / (r - t);
      out.push_back(p * (1 - s) + q * s);
    }
  }
}

std::vector<Vec3> clip_polygon(std::span<const Vec3> points, const Vec3& n, float d) {
  std::vector<Vec3> out;
  clip_polygon(points, n, d, out);
  return out;
}

Frame decal_frame(const Vec3& normal, const Vec3& tangent) {
  Frame f;
  f.n = fx::normalise_or(normal, {0, 0, 1});
  // Removing the part along n squares the tangent: for n (0, 0, 1), the tangent (1, 0, 1) becomes
  // (1, 0, 0). A tangent parallel to n leaves nothing and takes the fallback, here (0, -1, 0).
  // This needs f.n to be unit length already.
  f.t = fx::normalise_or(tangent - f.n * fx::dot(tangent, f.n), fx::normalise_or(fx::cross({1, 0, 0}, f.n), {0, 1, 0}));
  f.s = fx::cross(f.t, f.n);
  return f;
}

DecalBatch project(const z::GfxWorld& world, const fx::FxDecalDraw& decal, Scratch& scratch) {
  DecalBatch batch{.material = decal.second_material ? decal.second_material : decal.material, .vertices = {}};
  // A decal without extent covers nothing (and would divide its texture coordinates by zero).
  if (!(decal.size[0] > 0) || !(decal.size[1] > 0)) return batch;
  // Without a material the mask is 0, which asks for no surface type, though the no-marks flags
  // still exclude surfaces.
  const std::uint32_t wanted = batch.material ? batch.material->surface_type_bits : 0;
  const Frame frame = decal_frame(decal.normal, decal.tangent);
  const float w = decal.size[0], h = decal.size[1];
  // Half the larger half extent, held between 4 and 16: a half extent of 16 gives 8, 2 gives 4 and
  // 40 gives 16.
  const float depth = std::min(16.0f, std::max(4.0f, std::max(w, h) / 2));
  const Vec3& o = decal.position;
  const float reach = std::max(w, h) + kSearchMargin;
  const Vec3 box_min = o - Vec3{reach, reach, reach}, box_max = o + Vec3{reach, reach, reach};

  // Cleared once here because both gatherers append.
  scratch.triangles.clear();
  world_triangles(world, box_min, box_max, wanted, scratch.triangles);
  // Models are matched against the first material's types even when the second one is drawn and
  // selects the world surfaces.
  const std::uint32_t primary = decal.material ? decal.material->surface_type_bits : 0;
  gather_model_triangles(world, box_min, box_max, primary, scratch.triangles);

  // The six sides of the box, in the points' frame relative to the decal's origin.
  const std::array<std::pair<Vec3, float>, 6> sides = {{{frame.s, w}, {-frame.s, w}, {frame.t, h}, {-frame.t, h},
                                                        {frame.n, depth}, {-frame.n, depth}}};
  for (const Corners& c : scratch.triangles) {
    // The front of a triangle whose corners run clockwise seen from it.
    float inverse = 0;
    const Vec3 cross = fx::cross(c[2] - c[0], c[1] - c[0]);
    // A triangle collapsed to a line or point has no usable normal and is dropped.
    if (!fx::usable_inverse_length(cross, inverse)) continue;
    const Vec3 face = cross * inverse;
    if (fx::dot(face, frame.n) < 0.5f) continue;  // facing away by more than 60 degrees
    // Relative to the decal's origin, each side's plane distance is simply w, h or depth.
    scratch.polygon.assign({c[0] - o, c[1] - o, c[2] - o});
    for (const auto& [normal, distance] : sides) {
      clip_polygon(scratch.polygon, normal, distance, scratch.clipped);
      // The result becomes the input for the next side, and the old input's storage is reused for
      // its output.
      std::swap(scratch.polygon, scratch.clipped);
      if (scratch.polygon.size() < 3) break;
    }
    // The break above leaves only the loop over the sides, so the triangle itself is skipped here.
    if (scratch.polygon.size() < 3) continue;
    const auto vertex = [&](const Vec3& p) {
      const Vec3 lifted = o + p + frame.n * kLift;
      // Across the box p·s runs from -w to w, taking u from 0 to 1; v runs the other way, reaching
      // 0 at p·t = h.
      return render::DynamicVertex{.uv = {0.5f + fx::dot(p, frame.s) / (2 * w), 0.5f - fx::dot(p, frame.t) / (2 * h)},
                                   .position = lifted,
                                   .color = {255, 255, 255, 255},
                                   .normal = face,
                                   .tangent = frame.s};
    };
    // Clipping a triangle by planes leaves it convex, so a fan from the first point covers it and
    // keeps its winding: four points give two triangles, six vertices.
    const std::vector<Vec3>& p = scratch.polygon;
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
      batch.vertices.push_back(vertex(p[0]));
      batch.vertices.push_back(vertex(p[i]));
      batch.vertices.push_back(vertex(p[i + 1]));
    }
  }
  return batch;
}

}  // namespace decal
