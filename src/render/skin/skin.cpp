#include "render/skin/skin.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "sim/skel/math.h"

namespace skin {
namespace {

constexpr std::size_t kVertexSize = assets::zone::Surface::kVertexSize;

std::atomic<std::uint64_t> g_fault_count{0};

const Mat4& bone_matrix(std::span<const Mat4> bones, std::uint16_t offset) {
  const std::size_t index = offset / kBoneMatrixSize;
  return index < bones.size() ? bones[index] : kIdentity;
}

Vec3 transform_point(const Mat4& m, const Vec3& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

Vec3 transform_direction(const Mat4& m, const Vec3& d) {
  return {m[0] * d[0] + m[4] * d[1] + m[8] * d[2], m[1] * d[0] + m[5] * d[1] + m[9] * d[2],
          m[2] * d[0] + m[6] * d[1] + m[10] * d[2]};
}

Vec3 read_position(const std::uint8_t* vertex) {
  Vec3 p;
  std::memcpy(p.data(), vertex, sizeof p);
  return p;
}

// Copies the vertex's first 24 bytes, then writes the moved position and the normal and tangent turned by
// the direction matrix.
void write_vertex(const std::uint8_t* in, std::uint8_t* out, const Vec3& position, const Mat4& directions) {
  std::memcpy(out, in, 24);
  std::memcpy(out, position.data(), sizeof position);
  for (const std::size_t at : {std::size_t{24}, std::size_t{28}}) {
    const Vec3 d = transform_direction(directions, decode_unit(std::span<const std::uint8_t, 4>(in + at, 4)));
    const auto packed = encode_unit(d);
    std::memcpy(out + at, packed.data(), packed.size());
  }
}

}  // namespace

Vec3 decode_unit(std::span<const std::uint8_t, 4> packed) {
  const float scale = (static_cast<float>(packed[3]) + 192.0f) / 32385.0f;
  return {(static_cast<float>(packed[0]) - 127.0f) * scale, (static_cast<float>(packed[1]) - 127.0f) * scale,
          (static_cast<float>(packed[2]) - 127.0f) * scale};
}

std::array<std::uint8_t, 4> encode_unit(const Vec3& v) {
  std::array<std::uint8_t, 4> out{0, 0, 0, 63};
  for (std::size_t k = 0; k < 3; ++k) {
    const float c = v[k] * 127.0f + 127.5f;
    // Not a number packs as 0, as the lower limit.
    out[k] = static_cast<std::uint8_t>(c >= 255.0f ? 255.0f : (c > 0.0f ? c : 0.0f));
  }
  return out;
}

void skin_surface(const assets::zone::Surface& surface, std::span<const Mat4> bones, std::vector<std::uint8_t>& out) {
  const auto& verts = surface.verts->bytes;
  const std::size_t first = out.size();
  out.resize(first + verts.size(), 0);
  const std::span<std::uint8_t> target(out.data() + first, verts.size());
  if (surface.deformed) {
    skin_blended(surface, bones, target);
    return;
  }
  const std::size_t vertex_count = verts.size() / kVertexSize;
  std::size_t v = 0;
  for (const auto& run : *surface.vert_list) {
    const Mat4& m = bone_matrix(bones, run.bone_offset);
    for (std::uint32_t i = 0; i < run.vert_count; ++i, ++v) {
      if (v >= vertex_count) return;
      const std::uint8_t* in = verts.data() + v * kVertexSize;
      write_vertex(in, target.data() + v * kVertexSize, transform_point(m, read_position(in)), m);
    }
  }
}

void skin_blended(const assets::zone::Surface& surface, std::span<const Mat4> bones, std::span<std::uint8_t> out) {
  const auto& verts = surface.verts->bytes;
  const auto& blends = *surface.blends;
  const std::size_t vertex_count = std::min(verts.size(), out.size()) / kVertexSize;
  std::size_t v = 0, cursor = 0;
  for (std::size_t bone_count = 1; bone_count <= 4; ++bone_count) {
    // Stored signed; the counts are unsigned.
    const std::uint32_t count = static_cast<std::uint16_t>(surface.blend_counts[bone_count - 1]);
    const std::size_t values = 2 * bone_count - 1;
    for (std::uint32_t i = 0; i < count; ++i, ++v) {
      if (v >= vertex_count || cursor + values > blends.size()) return;
      const std::uint8_t* in = verts.data() + v * kVertexSize;
      const Vec3 p = read_position(in);
      const Mat4& first = bone_matrix(bones, blends[cursor]);
      float first_weight = 1.0f;
      for (std::size_t b = 1; b < bone_count; ++b) first_weight -= static_cast<float>(blends[cursor + 2 * b]) / 65536.0f;
      Vec3 position = transform_point(first, p);
      for (float& c : position) c *= first_weight;
      for (std::size_t b = 1; b < bone_count; ++b) {
        const float weight = static_cast<float>(blends[cursor + 2 * b]) / 65536.0f;
        const Vec3 moved = transform_point(bone_matrix(bones, blends[cursor + 2 * b - 1]), p);
        for (std::size_t k = 0; k < 3; ++k) position[k] += weight * moved[k];
      }
      write_vertex(in, out.data() + v * kVertexSize, position, first);
      cursor += values;
    }
  }
}

std::uint64_t fault_count() { return g_fault_count.load(std::memory_order_relaxed); }
void count_fault() { g_fault_count.fetch_add(1, std::memory_order_relaxed); }

}  // namespace skin

namespace render {

skin::Mat4 placement_matrix(const skin::Vec3& origin, const skin::Vec3& angles, float scale) {
  const sim::skel::Quat q = sim::skel::angles_to_quat({angles[0], angles[1], angles[2]});
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {(1 - 2 * (y * y + z * z)) * scale, 2 * (x * y + z * w) * scale, 2 * (x * z - y * w) * scale, 0,
          2 * (x * y - z * w) * scale, (1 - 2 * (x * x + z * z)) * scale, 2 * (y * z + x * w) * scale, 0,
          2 * (x * z + y * w) * scale, 2 * (y * z - x * w) * scale, (1 - 2 * (x * x + y * y)) * scale, 0,
          origin[0], origin[1], origin[2], 1};
}

}  // namespace render
