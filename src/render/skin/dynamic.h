// Geometry the client builds on the CPU every frame (effects, world quads, the sun's quad), described with a
// roomy vertex and packed into the 32-byte model vertex the game's model shaders read; and the point-cloud
// template, 1,024 jittered points in [−1, 1)³ each expanded to a two-triangle quad, made once per renderer.
//
//   for (const auto& v : mesh.vertices) render::pack_dynamic_vertex(v, bytes);   // 32 bytes each
//   const auto cloud = render::jittered_point_quads();                           // 122,880 bytes
//   scene.meshes.push_back(render::quad_mesh(corners, sun_material));
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/zone/material.h"
#include "util/byte_list.h"

namespace render {

using Vec3 = std::array<float, 3>;

// 48 bytes: texture coordinates, position, colour bytes, normal, tangent.
struct DynamicVertex {
  std::array<float, 2> uv{};
  Vec3 position{};
  std::array<std::uint8_t, 4> color{};
  Vec3 normal{};
  Vec3 tangent{};
};
static_assert(sizeof(DynamicVertex) == 48);

inline constexpr std::size_t kPackedVertexSize = 32;

// A mesh of the frame's dynamic list.
struct DynamicMesh {
  std::vector<DynamicVertex> vertices;
  std::uint32_t lighting_kind = 0;  // bit 0: lit from the light grid at lighting_origin
  Vec3 lighting_origin{};
  std::uint8_t point_cloud = 0;
  float cloud_radius_a = 0;
  float cloud_radius_b = 0;
  Vec3 cloud_centre{};
  std::array<float, 9> cloud_axes{};
  float cloud_scale = 0;
  Vec3 cloud_stretch_end{};
  std::array<std::uint8_t, 4> cloud_colour{};
  std::shared_ptr<const assets::zone::Material> material;
  std::uint32_t fade_flag = 0;  // bit 0: fade is used
  Vec3 fade_p1{};
  Vec3 fade_p2{};
  float fade_distance = 0;
};

// Position, 1.0, colour (c2, c1, c0, c3), the second then the first texture coordinate as halves, normal and
// tangent packed (c × 127 + 127.5 held to 0..255, then 63); nothing normalised.
void pack_dynamic_vertex(const DynamicVertex& vertex, util::ByteList& out);
// The same for a run of vertices, the list grown once: what a frame's mesh chunks use.
void pack_dynamic_vertices(std::span<const DynamicVertex> vertices, util::ByteList& out);

inline constexpr std::size_t kPointQuads = 1024;
inline constexpr std::size_t kPointQuadVertexSize = 20;  // x, y, z, u, v
inline constexpr std::size_t kPointQuadBytes = kPointQuads * 6 * kPointQuadVertexSize;
// The same bytes on every run: one point per cell of an 8 × 8 × 16 grid, each at a fixed pseudo-random
// place inside its cell, as the corners (0, 0), (0, 1), (1, 0), (1, 0), (0, 1), (1, 1).
std::vector<std::uint8_t> jittered_point_quads();

// A flat quad over the corners p0 … p3 (in order around it) as two triangles (p3, p0, p2) and (p2, p0, p1),
// texture coordinates (0, 0) at p0 to (1, 1) at p2, white, normal (0, 0, 1) and tangent (1, 0, 0); not lit
// from the grid and not faded.
DynamicMesh quad_mesh(const std::array<Vec3, 4>& corners, std::shared_ptr<const assets::zone::Material> material);
// The same written over `out`, whose vertex list keeps its storage: a quad made again every frame.
void quad_mesh(const std::array<Vec3, 4>& corners, std::shared_ptr<const assets::zone::Material> material,
               DynamicMesh& out);

}  // namespace render
