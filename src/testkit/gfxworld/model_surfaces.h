// Model surfaces in plain form: vertices with position, normal, tangent, colour and texture coordinates
// packed into the 32-byte model vertex, and the rigid (runs of vertices on one bone) or blended (vertices
// of one to four bones, weighted) surfaces made of them, as the zone writer takes them and as the model
// reader gives them back.
//
//   auto surface = testkit::rigid_surface(testkit::box_vertices(mins, maxs), testkit::box_triangles(),
//                                         {{.bone_offset = 0, .vert_count = 24}});
//   assets::zone::Surface read = testkit::surface_of(surface);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "assets/zone/xmodel.h"
#include "testkit/zone_writer.h"

namespace testkit {

struct ModelVertex {
  ZoneWriter::Vec3 position{};
  ZoneWriter::Vec3 normal{0, 0, 1};
  ZoneWriter::Vec3 tangent{1, 0, 0};
  std::array<float, 2> uv{};
  std::array<std::uint8_t, 4> color{255, 255, 255, 255};
};

// Position, 1.0, colour, the two texture coordinates as halves (second first), normal and tangent each as
// (c × 127 + 127.5 held to 0..255) per component and 63.
std::array<std::uint8_t, 32> packed_model_vertex(const ModelVertex& vertex);

using Triangle = std::array<std::uint16_t, 3>;

// A weighted bone of a blended vertex: its matrix's byte offset and its weight in 65,536ths; the first bone
// of a vertex takes what the others leave.
struct BoneWeight {
  std::uint16_t bone_offset = 0;
  std::uint16_t weight = 0;
};
struct BlendedVertex {
  ModelVertex vertex{};
  std::vector<BoneWeight> bones{};  // one to four
};

ZoneWriter::Surface rigid_surface(std::span<const ModelVertex> vertices, std::span<const Triangle> triangles,
                                  std::vector<ZoneWriter::RigidVertList> runs);
// The vertices must come ordered by their bone count, as the surface stores them.
ZoneWriter::Surface blended_surface(std::span<const BlendedVertex> vertices, std::span<const Triangle> triangles);

// The surface as the model reader keeps it.
assets::zone::Surface surface_of(const ZoneWriter::Surface& surface);

// The 24 vertices (four a face, normals outward) and 12 triangles of a box.
std::vector<ModelVertex> box_vertices(const ZoneWriter::Vec3& mins, const ZoneWriter::Vec3& maxs);
std::vector<Triangle> box_triangles();

}  // namespace testkit
