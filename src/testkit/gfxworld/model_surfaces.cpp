/*
 * Builds model surfaces from plain vertices and triangles, both in the zone writer's form and in
 * the form the model reader hands back. rigid_surface() and blended_surface() share the same
 * vertex and index packing and differ in how vertices are tied to bones: runs for the one, a
 * stream of bone offsets and weights for the other. surface_of() then converts either result, so a
 * test can compare it with what was read. box_vertices() and box_triangles() supply matching
 * geometry and rely on the same face order.
 */
#include "testkit/gfxworld/model_surfaces.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "util/check.h"
#include "util/half.h"

namespace testkit {
namespace {

// Maps -1 to 0, 0 to 127 and 1 to 254, as the cast cuts off the fraction. The clamp comes before
// the cast because converting an out-of-range float to a byte is undefined.
std::uint8_t packed_unit(float c) { return static_cast<std::uint8_t>(std::clamp(c * 127.0f + 127.5f, 0.0f, 255.0f)); }

void put_float(std::uint8_t* out, float f) { std::memcpy(out, &f, 4); }

std::vector<std::uint8_t> vertex_bytes(std::span<const ModelVertex> vertices) {
  std::vector<std::uint8_t> out;
  for (const ModelVertex& v : vertices) {
    const auto bytes = packed_model_vertex(v);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Six bytes a triangle, each index low byte first.
std::vector<std::uint8_t> triangle_bytes(std::span<const Triangle> triangles) {
  std::vector<std::uint8_t> out;
  for (const Triangle& t : triangles) {
    for (const std::uint16_t i : t) {
      out.push_back(static_cast<std::uint8_t>(i));
      out.push_back(static_cast<std::uint8_t>(i >> 8));
    }
  }
  return out;
}

// Takes the vector by value: a temporary is moved in, while a named one, such as the blends in
// surface_of(), is copied and stays with its owner.
template <class T>
std::shared_ptr<const std::vector<T>> shared(std::vector<T> v) {
  return std::make_shared<const std::vector<T>>(std::move(v));
}

}  // namespace

std::array<std::uint8_t, 32> packed_model_vertex(const ModelVertex& v) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t k = 0; k < 3; ++k) put_float(out.data() + 4 * k, v.position[k]);
  put_float(out.data() + 12, 1.0f);
  std::copy(v.color.begin(), v.color.end(), out.begin() + 16);
  // Here u is the first texture coordinate and t the second; t goes in first, at byte 20, and u
  // follows at 22.
  const std::uint16_t u = util::float_to_half(v.uv[0]), t = util::float_to_half(v.uv[1]);
  out[20] = static_cast<std::uint8_t>(t), out[21] = static_cast<std::uint8_t>(t >> 8);
  out[22] = static_cast<std::uint8_t>(u), out[23] = static_cast<std::uint8_t>(u >> 8);
  for (std::size_t k = 0; k < 3; ++k) {
    out[24 + k] = packed_unit(v.normal[k]);
    out[28 + k] = packed_unit(v.tangent[k]);
  }
  out[27] = 63;
  out[31] = 63;
  return out;
}

// The runs are stored as given, so the caller has to make their vertex and triangle counts fit the
// lists. Both totals are kept in 16 bits.
ZoneWriter::Surface rigid_surface(std::span<const ModelVertex> vertices, std::span<const Triangle> triangles,
                                  std::vector<ZoneWriter::RigidVertList> runs) {
  ZoneWriter::Surface s;
  s.vert_count = static_cast<std::uint16_t>(vertices.size());
  s.tri_count = static_cast<std::uint16_t>(triangles.size());
  s.vert_list = std::move(runs);
  s.verts.bytes = vertex_bytes(vertices);
  s.tri_indices.bytes = triangle_bytes(triangles);
  return s;
}

ZoneWriter::Surface blended_surface(std::span<const BlendedVertex> vertices, std::span<const Triangle> triangles) {
  ZoneWriter::Surface s;
  s.deformed = 1;
  s.vert_count = static_cast<std::uint16_t>(vertices.size());
  s.tri_count = static_cast<std::uint16_t>(triangles.size());
  std::vector<ModelVertex> plain;
  // Starting at 1 lets the first vertex have any permitted bone count.
  std::size_t last_count = 1;
  for (const BlendedVertex& v : vertices) {
    const std::size_t n = v.bones.size();
    // The blend stream has no per-vertex count. Only blend_counts tells where vertices of one bone
    // end and those of two begin, so a vertex out of order would shift the meaning of what follows
    // it.
    ORVIK_CHECK(n >= 1 && n <= 4 && n >= last_count, "blended surface: one to four bones, vertices by bone count");
    last_count = n;
    ++s.blend_counts[n - 1];
    // The first bone goes in without its weight, so n bones take 2n - 1 values: 1, 3, 5 or 7. One
    // vertex of one bone followed by one of two gives counts {1, 1, 0, 0} and 4 values.
    s.blends.push_back(v.bones[0].bone_offset);
    for (std::size_t b = 1; b < n; ++b) {
      s.blends.push_back(v.bones[b].bone_offset);
      s.blends.push_back(v.bones[b].weight);
    }
    plain.push_back(v.vertex);
  }
  s.verts.bytes = vertex_bytes(plain);
  s.tri_indices.bytes = triangle_bytes(triangles);
  return s;
}

assets::zone::Surface surface_of(const ZoneWriter::Surface& s) {
  assets::zone::Surface out;
  out.tile_mode = s.tile_mode;
  out.deformed = s.deformed != 0;
  out.vert_count = s.vert_count;
  out.tri_count = s.tri_count;
  out.zone_handle = s.zone_handle;
  out.base_tri_index = s.base_tri_index;
  out.base_vert_index = s.base_vert_index;
  out.blend_counts = s.blend_counts;
  out.blends = shared(s.blends);
  std::vector<assets::zone::RigidVertList> runs;
  for (const auto& run : s.vert_list) {
    // The writer's runs are copied field by field, and the reader's collision tree is left null.
    runs.push_back({.bone_offset = run.bone_offset, .vert_count = run.vert_count, .tri_offset = run.tri_offset, .tri_count = run.tri_count, .collision_tree = nullptr});
  }
  out.vert_list = shared(std::move(runs));
  out.part_bits = s.part_bits;
  out.verts = std::make_shared<const assets::zone::SurfaceData>(assets::zone::SurfaceData{s.verts.bytes});
  out.tri_indices = std::make_shared<const assets::zone::SurfaceData>(assets::zone::SurfaceData{s.tri_indices.bytes});
  return out;
}

std::vector<ModelVertex> box_vertices(const ZoneWriter::Vec3& mins, const ZoneWriter::Vec3& maxs) {
  std::vector<ModelVertex> out;
  // Per face: the axis, the side, then four corners counter-clockwise seen from outside.
  for (std::size_t axis = 0; axis < 3; ++axis) {
    for (const int side : {0, 1}) {
      // Taking the other two axes in cyclic order makes u × w point along +axis, so one corner
      // order serves all three axes. The low side faces the other way and needs the reverse order.
      const std::size_t u = (axis + 1) % 3, w = (axis + 2) % 3;
      ZoneWriter::Vec3 normal{};
      normal[axis] = side ? 1.0f : -1.0f;
      ZoneWriter::Vec3 tangent{};
      // The tangent follows u, the axis along which the first texture coordinate grows.
      tangent[u] = 1;
      const std::array<std::array<int, 2>, 4> corners =
          side ? std::array<std::array<int, 2>, 4>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}
               : std::array<std::array<int, 2>, 4>{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
      for (const auto& [a, b] : corners) {
        ModelVertex v{.normal = normal, .tangent = tangent, .uv = {static_cast<float>(a), static_cast<float>(b)}};
        v.position[axis] = side ? maxs[axis] : mins[axis];
        v.position[u] = a ? maxs[u] : mins[u];
        v.position[w] = b ? maxs[w] : mins[w];
        out.push_back(v);
      }
    }
  }
  return out;
}

std::vector<Triangle> box_triangles() {
  std::vector<Triangle> out;
  for (std::uint16_t face = 0; face < 6; ++face) {
    // Each face owns four consecutive vertices, as box_vertices() lays them out. Face 1 starts at
    // 4 and gives (4, 5, 6) and (4, 6, 7), which keeps the corners' winding.
    const auto b = static_cast<std::uint16_t>(4 * face);
    out.push_back({b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2)});
    out.push_back({b, static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 3)});
  }
  return out;
}

}  // namespace testkit
