/*
 * Checks the bytes the dynamic-vertex packers append, the point-cloud template and the quad
 * builder, all on the CPU. The packing tests read fields back at fixed offsets in the 32-byte
 * vertex, first against worked values, then by holding a run to the same vertices packed singly.
 * The cloud test reads the template back as groups of six 20-byte vertices and maps each point to
 * its grid cell. The quad tests compare a new mesh with expected corners, then an overwritten mesh
 * with a new one.
 */
#include "render/skin/dynamic.h"

#include <bit>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "util/half.h"
#include "util/byte_list.h"

namespace {

// Puts the low byte first whatever the host's byte order. The caller must keep at + 1 inside the
// span, as the indexing is unchecked.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST(DynamicVertex, Packs) {
  // One byte is already in the list, so the size of 33 shows that packing appends 32 bytes and
  // does not overwrite.
  util::ByteList out{9};
  const render::DynamicVertex v{.uv = {0.5f, 2.0f},
                                .position = {1, -2, 3.5f},
                                .color = {10, 20, 30, 40},
                                .normal = {0, 0, 1},
                                .tangent = {2, -2, 0}};
  render::pack_dynamic_vertex(v, out);
  ASSERT_EQ(out.size(), 33u);
  // With the leading byte gone, the offsets below are those within the packed vertex.
  out.erase(out.begin());
  std::array<float, 4> floats;
  std::memcpy(floats.data(), out.data(), 16);
  EXPECT_EQ(floats, (std::array<float, 4>{1, -2, 3.5f, 1}));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 16, out.begin() + 20), (std::vector<std::uint8_t>{30, 20, 10, 40}));
  EXPECT_EQ(u16_at(out, 20), 0x4000);  // the second coordinate first
  EXPECT_EQ(u16_at(out, 22), 0x3800);
  // Each component is c × 127 + 127.5, held to 0..255 and cut to a whole number: 0 gives 127, 1
  // gives 254.5 and so 254, 2 is held to 255 and -2 to 0.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 24, out.end()),
            (std::vector<std::uint8_t>{127, 127, 254, 63, 255, 0, 127, 63}));
}

TEST(DynamicVertex, PackedFields) {
  struct Case {
    std::array<float, 2> uv;
    std::array<float, 3> normal;
    std::uint16_t first, second;
    std::array<std::uint8_t, 3> packed_normal;
  };
  // 100000 is past the largest half and is held at 0x7BFF, not made infinite; 1e-6 is under 2^-14
  // and becomes zero. For the normals, 0.5 gives 191, -0.5 gives 64, and 1.5 is held to 255.
  const Case cases[] = {
      {{100000.0f, 1e-6f}, {0, 0, -1}, 0x7BFF, 0x0000, {127, 127, 0}},
      {{-1.0f, 0.25f}, {0.5f, -0.5f, 1.5f}, 0xBC00, 0x3400, {191, 64, 255}},
  };
  for (const auto& c : cases) {
    util::ByteList out;
    render::pack_dynamic_vertex({.uv = c.uv, .normal = c.normal}, out);
    EXPECT_EQ(u16_at(out, 22), c.first);
    EXPECT_EQ(u16_at(out, 20), c.second);
    EXPECT_EQ(out[24], c.packed_normal[0]);
    EXPECT_EQ(out[25], c.packed_normal[1]);
    EXPECT_EQ(out[26], c.packed_normal[2]);
    EXPECT_EQ(out[27], 63);
  }
}

// A run packs two vertices at a time, and halves texture coordinates four lanes at a time: each vertex of an
// odd run, edge values among them, must come out as it does alone, its halves as util::float_to_half's.
TEST(DynamicVertex, RunPacksAsOneByOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The bit_cast pair brackets a rounding step: 0x3F801000 is exactly halfway and goes up to
  // 0x3C01, while 0x3F800FFF stays at 0x3C00.
  const std::array<std::array<float, 2>, 7> uvs{{{0.5f, 2.0f},
                                                 {nan, -nan},
                                                 {-6.1e-5f, 6.2e-5f},  // either side of 2^-14
                                                 {65519.0f, -65520.0f},  // under and at 65504's rounding tie
                                                 {std::bit_cast<float>(0x3F801000u), std::bit_cast<float>(0x3F800FFFu)},
                                                 {std::numeric_limits<float>::infinity(), -1e30f},
                                                 {-0.0f, 1.0f}}};
  std::vector<render::DynamicVertex> vertices;
  for (std::size_t i = 0; i < uvs.size(); ++i) {
    const float f = static_cast<float>(i);
    // Fields vary with i, so two vertices swapped within a pair would show. The not-a-number
    // normal falls in the second vertex of the first pair.
    vertices.push_back({.uv = uvs[i],
                        .position = {f, -f, 2 * f},
                        .color = {static_cast<std::uint8_t>(i), 20, 30, 40},
                        .normal = {i == 1 ? nan : 0.25f * f, -1, 0.5f},
                        .tangent = {1, 2 * f, -0.75f}});
  }
  util::ByteList run{7}, alone{7};
  render::pack_dynamic_vertices(vertices, run);
  for (const auto& v : vertices) render::pack_dynamic_vertex(v, alone);
  EXPECT_EQ(run, alone);
  ASSERT_EQ(run.size(), 1 + vertices.size() * render::kPackedVertexSize);
  for (std::size_t i = 0; i < uvs.size(); ++i) {
    const std::size_t at = 1 + i * render::kPackedVertexSize;
    // Run and single packing can share the same halving code, so their agreement alone would not
    // show a wrong half; this compares with the scalar function.
    EXPECT_EQ(u16_at(run, at + 20), util::float_to_half(uvs[i][1])) << i;
    EXPECT_EQ(u16_at(run, at + 22), util::float_to_half(uvs[i][0])) << i;
  }
}

std::array<float, 5> cloud_vertex(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  std::array<float, 5> v;
  std::memcpy(v.data(), bytes.data() + 20 * i, sizeof v);
  return v;
}

TEST(PointQuads, FixedJitterOnePointACell) {
  const auto quads = render::jittered_point_quads();
  ASSERT_EQ(quads.size(), 122880u);
  EXPECT_EQ(quads, render::jittered_point_quads());
  const auto first = cloud_vertex(quads, 0);
  // Pins the generator's constants and draw order. The first point lies in cell (0, 0, 0), so x
  // and y are under -0.75 and z under -0.875.
  EXPECT_FLOAT_EQ(first[0], -0.7787203f);
  EXPECT_FLOAT_EQ(first[1], -0.8622028f);
  EXPECT_FLOAT_EQ(first[2], -0.9866124f);
  const std::array<std::array<float, 2>, 6> corners{{{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}}};
  std::set<std::tuple<int, int, int>> cells;
  for (std::size_t point = 0; point < 1024; ++point) {
    const auto p = cloud_vertex(quads, 6 * point);
    for (std::size_t k = 0; k < 6; ++k) {
      const auto v = cloud_vertex(quads, 6 * point + k);
      ASSERT_EQ(v[0], p[0]);
      ASSERT_EQ(v[1], p[1]);
      ASSERT_EQ(v[2], p[2]);
      ASSERT_EQ(v[3], corners[k][0]);
      ASSERT_EQ(v[4], corners[k][1]);
    }
    for (std::size_t a = 0; a < 3; ++a) {
      ASSERT_GE(p[a], -1.0f);
      ASSERT_LT(p[a], 1.0f);
    }
    // Undoes the scaling to recover the cell: x = -0.7787 gives 0.2213 × 4 = 0.885, cut to 0.
    // Depth takes 8 because its 16 layers are half as thick. Two points in one cell would leave
    // the set short of 1,024.
    cells.insert({static_cast<int>((p[0] + 1) * 4), static_cast<int>((p[1] + 1) * 4), static_cast<int>((p[2] + 1) * 8)});
  }
  EXPECT_EQ(cells.size(), 1024u);
}

TEST(QuadMesh, TwoTrianglesOverTheCorners) {
  const std::array<render::Vec3, 4> corners{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
  auto material = std::make_shared<const assets::zone::Material>();
  const auto mesh = render::quad_mesh(corners, material);
  ASSERT_EQ(mesh.vertices.size(), 6u);
  const std::array<std::size_t, 6> order{3, 0, 2, 2, 0, 1};
  // The coordinates of corners 3, 0, 2, 2, 0, 1 in turn; p0 and p2 appear twice because the
  // triangles share that diagonal.
  const std::array<std::array<float, 2>, 6> uv{{{0, 1}, {0, 0}, {1, 1}, {1, 1}, {0, 0}, {1, 0}}};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto& v = mesh.vertices[i];
    EXPECT_EQ(v.position, corners[order[i]]);
    EXPECT_EQ(v.uv, uv[i]);
    EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(v.normal, (render::Vec3{0, 0, 1}));
    EXPECT_EQ(v.tangent, (render::Vec3{1, 0, 0}));
  }
  // Compares pointers, so the mesh must hold this very material, not an equal one.
  EXPECT_EQ(mesh.material, material);
  EXPECT_EQ(mesh.lighting_kind, 0u);
  EXPECT_EQ(mesh.fade_flag, 0u);
  EXPECT_EQ(mesh.point_cloud, 0);
}

TEST(QuadMesh, WrittenOverAnotherMeshKeepsNothingOfIt) {
  // The frame makes its sun quad again in the same mesh each frame; a mesh that was something else before
  // (a lit, faded cloud of more vertices) becomes the very quad a new one would be.
  const std::array<render::Vec3, 4> corners{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
  auto material = std::make_shared<const assets::zone::Material>();
  render::DynamicMesh mesh;
  // Nine vertices are more than the quad's six, so any left behind would change the size.
  mesh.vertices.resize(9, render::DynamicVertex{.uv = {5, 5}, .color = {1, 2, 3, 4}});
  mesh.lighting_kind = 1;
  mesh.point_cloud = 1;
  mesh.cloud_scale = 2;
  mesh.fade_flag = 1;
  mesh.fade_distance = 40;
  // A different object from `material`, so the pointer check below fails if the old one is kept.
  mesh.material = std::make_shared<const assets::zone::Material>();
  render::quad_mesh(corners, material, mesh);
  const auto fresh = render::quad_mesh(corners, material);
  ASSERT_EQ(mesh.vertices.size(), fresh.vertices.size());
  for (std::size_t i = 0; i < fresh.vertices.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mesh.vertices[i].position, fresh.vertices[i].position);
    EXPECT_EQ(mesh.vertices[i].uv, fresh.vertices[i].uv);
    EXPECT_EQ(mesh.vertices[i].color, fresh.vertices[i].color);
  }
  EXPECT_EQ(mesh.material, material);
  EXPECT_EQ(mesh.lighting_kind, 0u);
  EXPECT_EQ(mesh.point_cloud, 0);
  EXPECT_EQ(mesh.cloud_scale, 0);
  EXPECT_EQ(mesh.fade_flag, 0u);
  EXPECT_EQ(mesh.fade_distance, 0);
}

}  // namespace
