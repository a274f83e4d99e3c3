#include "render/skin/dynamic.h"

#include <cstring>

#include "render/skin/skin.h"
#include "util/half.h"

namespace render {
namespace {

void put(std::uint8_t* out, const void* value, std::size_t size) { std::memcpy(out, value, size); }

}  // namespace

namespace {

void pack_into(const DynamicVertex& v, std::uint8_t* p) {
  put(p, v.position.data(), 12);
  const float binormal_sign = 1.0f;
  put(p + 12, &binormal_sign, 4);
  p[16] = v.color[2], p[17] = v.color[1], p[18] = v.color[0], p[19] = v.color[3];
  const std::uint16_t second = util::float_to_half(v.uv[1]), first = util::float_to_half(v.uv[0]);
  put(p + 20, &second, 2);
  put(p + 22, &first, 2);
  const auto normal = skin::encode_unit(v.normal), tangent = skin::encode_unit(v.tangent);
  put(p + 24, normal.data(), 4);
  put(p + 28, tangent.data(), 4);
}

}  // namespace

void pack_dynamic_vertex(const DynamicVertex& v, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + kPackedVertexSize);
  pack_into(v, out.data() + at);
}

void pack_dynamic_vertices(std::span<const DynamicVertex> vertices, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + vertices.size() * kPackedVertexSize);
  std::uint8_t* p = out.data() + at;
  for (const DynamicVertex& v : vertices) {
    pack_into(v, p);
    p += kPackedVertexSize;
  }
}

std::vector<std::uint8_t> jittered_point_quads() {
  constexpr float kUnit = 1.0f / 16777216.0f;  // 2^-24
  constexpr std::array<std::array<float, 2>, 6> kCorners{{{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}}};
  std::vector<std::uint8_t> out;
  out.reserve(kPointQuadBytes);
  std::uint32_t state = 625341585u;
  for (std::uint32_t c = 0; c < 8; ++c) {
    for (std::uint32_t d = 0; d < 8; ++d) {
      for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t a = state * 1664525u + 1013904223u;
        const std::uint32_t b = state * 389569705u + 1196435762u;
        const float x = (static_cast<float>(a >> 8) * kUnit + static_cast<float>(c)) * 0.25f - 1.0f;
        const float y = (static_cast<float>(b >> 8) * kUnit + static_cast<float>(d)) * 0.25f - 1.0f;
        state = state * 2940799637u + 3519870697u;
        const float z = (static_cast<float>(state >> 8) * kUnit + static_cast<float>(k)) * 0.125f - 1.0f;
        for (const auto& corner : kCorners) {
          const std::array<float, 5> vertex{x, y, z, corner[0], corner[1]};
          const std::size_t at = out.size();
          out.resize(at + kPointQuadVertexSize);
          std::memcpy(out.data() + at, vertex.data(), kPointQuadVertexSize);
        }
      }
    }
  }
  return out;
}

DynamicMesh quad_mesh(const std::array<Vec3, 4>& corners, std::shared_ptr<const assets::zone::Material> material) {
  constexpr std::array<std::array<float, 2>, 4> kUv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  constexpr std::array<std::size_t, 6> kOrder{3, 0, 2, 2, 0, 1};
  DynamicMesh mesh;
  mesh.vertices.reserve(kOrder.size());
  for (const std::size_t corner : kOrder) {
    mesh.vertices.push_back({.uv = kUv[corner],
                             .position = corners[corner],
                             .color = {255, 255, 255, 255},
                             .normal = {0, 0, 1},
                             .tangent = {1, 0, 0}});
  }
  mesh.material = std::move(material);
  return mesh;
}

}  // namespace render
