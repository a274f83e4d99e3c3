/*
 * Checks brush_world on a plain box and on a box with one corner cut off, by reading the written
 * triangles back. Each surface is identified by the direction its triangles face, so the test does
 * not depend on the order of the faces. Running vertex and index totals prove that the surfaces
 * are packed without gaps.
 */
#include "testkit/gfxworld/brush_world.h"

#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "testkit/clipmap/clipmap_builder.h"

namespace testkit {
namespace {

using Ref = ZoneWriter::Ref<ZoneWriter::Material>;

// The front of a surface's triangle, rounded to hundredths.
std::array<int, 3> facing(const GfxWorldZone& w, const GfxWorldZone::Surface& s, std::size_t tri = 0) {
  const Vec3 n = triangle_front(world_triangle(w.vertices, w.indices, s.base_vertex, s.base_index, tri));
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  std::array<int, 3> rounded{};
  for (std::size_t k = 0; k < 3; ++k) rounded[k] = static_cast<int>(std::lround(100 * n[k] / length));
  // Whole hundredths make exact map keys: a 45 degree component of 0.7071 becomes 71, and a tiny
  // negative one becomes plain 0.
  return rounded;
}

TEST(BrushWorld, EveryFaceLeftByTheCutsIsOneFrontFacingSurface) {
  struct Case {
    const char* name;
    bool cut;
    // Facing (hundredths) → triangles.
    std::map<std::array<int, 3>, std::uint16_t> faces;
  };
  const Case cases[] = {
      {"box", false,
       {{{-100, 0, 0}, 2}, {{100, 0, 0}, 2}, {{0, -100, 0}, 2}, {{0, 100, 0}, 2}, {{0, 0, -100}, 2}, {{0, 0, 100}, 2}}},
      // x + z <= 64 leaves a wedge: the +x and +z faces shrink to edges and go, the y faces become triangles.
      {"wedge", true, {{{-100, 0, 0}, 2}, {{0, -100, 0}, 1}, {{0, 100, 0}, 1}, {{0, 0, -100}, 2}, {{71, 0, 71}, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipMapBuilder b;
    const std::uint16_t stone = b.material("stone", 0, kContentsSolid);
    const std::uint16_t grass = b.material("grass", 0, kContentsSolid);
    const float d = 64 / std::sqrt(2.0f);
    // d is about 45.25 and d / 64 about 0.7071, so the normal has unit length and the plane 0.7071
    // × (x + z) = 45.25 is x + z = 64.
    const std::uint16_t brush = c.cut ? b.brush({0, 0, 0}, {64, 64, 64}, stone, {{{d / 64, 0, d / 64}, d, stone}})
                                      : b.box({0, 0, 0}, {64, 64, 64}, stone);
    // Face 2 is the min z face, which gets its own material so that a mix-up of face order shows
    // in the check on the material word.
    b.face_material(brush, 2, grass);
    const Ref refs[] = {Ref::at(0x101), Ref::at(0x201)};
    const GfxWorldZone w = brush_world(b.build(), refs, 3);

    std::map<std::array<int, 3>, std::uint16_t> faces;
    std::uint32_t next_vertex = 0, next_index = 0;
    for (const GfxWorldZone::Surface& s : w.vis.surfaces) {
      ASSERT_GT(s.tri_count, 0);
      EXPECT_EQ(s.base_vertex, next_vertex);
      EXPECT_EQ(s.base_index, next_index);
      // A fan of n triangles has n + 2 corners and 3n indices.
      next_vertex += s.tri_count + 2u;
      next_index += 3u * s.tri_count;
      const auto front = facing(w, s);
      // Triangles after the first must face the same way, or part of the fan would be wound
      // backwards.
      for (std::size_t t = 1; t < s.tri_count; ++t) EXPECT_EQ(facing(w, s, t), front);
      faces[front] = s.tri_count;
      const bool is_bottom = front == std::array<int, 3>{0, 0, -100};
      EXPECT_EQ(s.material.word, is_bottom ? 0x201u : 0x101u);
      EXPECT_EQ(s.primary_light_index, 3);
      for (std::uint32_t v = 0; v < s.tri_count + 2u; ++v) {
        const Vec3 p = world_vertex_position(w.vertices, s.base_vertex + v);
        for (std::size_t k = 0; k < 3; ++k) {
          EXPECT_GE(p[k], s.mins[k]);
          EXPECT_LE(p[k], s.maxs[k]);
          EXPECT_TRUE(p[k] > -0.01f && p[k] < 64.01f) << p[k];
        }
        if (c.cut) {
          EXPECT_LE(p[0] + p[2], 64.01f);
        }
      }
    }
    EXPECT_EQ(faces, c.faces);
    // The box ends with 24 vertices and 36 indices, the wedge with 18 and 24.
    EXPECT_EQ(w.vertices.size(), std::size_t{next_vertex} * kWorldVertexSize);
    EXPECT_EQ(w.indices.size(), next_index);
    EXPECT_EQ(w.mins, (Vec3{0, 0, 0}));
    EXPECT_EQ(w.maxs, (Vec3{64, 64, 64}));
    ASSERT_EQ(w.cells.size(), 1u);
    ASSERT_EQ(w.cells[0].nodes.size(), 1u);
    // Neither case adds a brush model, so the node must cover the whole surface list.
    EXPECT_EQ(w.cells[0].nodes[0].surface_count, w.vis.surfaces.size());
    EXPECT_EQ(w.vis.sorted_surfaces.size(), w.vis.surfaces.size());
  }
}

}  // namespace
}  // namespace testkit
