#include "render/skin/skin.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sim/skel/math.h"

namespace skin {
namespace {

constexpr std::size_t kVertexSize = assets::zone::Surface::kVertexSize;

std::atomic<std::uint64_t> g_fault_count{0};

const Mat4& bone_matrix(std::span<const Mat4> bones, std::uint16_t offset) {
  const std::size_t index = offset / kBoneMatrixSize;
  return index < bones.size() ? bones[index] : kIdentity;
}

// Four lanes (x, y, z and one unused) in one register; each lane is the same multiplications and additions
// in the same order as one component on its own, so the results are those of plain float arithmetic.
using Lanes = float __attribute__((vector_size(16)));
using IntLanes = std::int32_t __attribute__((vector_size(16)));

Lanes column(const Mat4& m, std::size_t c) {
  Lanes v;
  std::memcpy(&v, m.data() + 4 * c, sizeof v);
  return v;
}

Lanes transform_point(const Mat4& m, const Lanes& p) {
  return column(m, 0) * p[0] + column(m, 1) * p[1] + column(m, 2) * p[2] + column(m, 3);
}

Lanes transform_direction(const Mat4& m, const Lanes& d) {
  return column(m, 0) * d[0] + column(m, 1) * d[1] + column(m, 2) * d[2];
}

using ByteLanes = std::uint8_t __attribute__((vector_size(4)));

// The position's lanes; the fourth holds the next float of the vertex and is never used.
Lanes read_position(const std::uint8_t* vertex) {
  Lanes p;
  std::memcpy(&p, vertex, sizeof p);
  return p;
}

// The four bytes widened to floats. The generic conversion is done a byte at a time; two unpacks with zero
// and one conversion do the same, exactly, since every byte is a small whole number.
Lanes byte_lanes(const std::uint8_t* packed) {
#if defined(__SSE2__)
  std::int32_t word;
  std::memcpy(&word, packed, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  return reinterpret_cast<Lanes>(_mm_cvtepi32_ps(wide));
#else
  ByteLanes bytes;
  std::memcpy(&bytes, packed, sizeof bytes);
  return __builtin_convertvector(bytes, Lanes);
#endif
}

Lanes decode_lanes(const std::uint8_t* packed) {
  const float scale = (static_cast<float>(packed[3]) + 192.0f) / 32385.0f;
  return (byte_lanes(packed) - 127.0f) * scale;
}

// encode_unit's rule, four lanes at a time.
void encode_lanes(const Lanes& v, std::uint8_t* out) {
#if defined(__SSE2__)
  const std::uint32_t word = detail::encode_unit_lanes(reinterpret_cast<__m128>(v));
  std::memcpy(out, &word, sizeof word);
#else
  Lanes c = v * 127.0f + 127.5f;
  // Not a number packs as 0, as the lower limit.
  c = c > 0.0f ? c : Lanes{0, 0, 0, 0};
  c = c < 255.0f ? c : Lanes{255, 255, 255, 255};
  ByteLanes bytes = __builtin_convertvector(__builtin_convertvector(c, IntLanes), ByteLanes);
  bytes[3] = 63;
  std::memcpy(out, &bytes, sizeof bytes);
#endif
}

// Copies the vertex's first 24 bytes, then writes the moved position and the normal and tangent turned by
// the direction matrix.
// Inlined into both loops: a call per vertex costs more than the work.
[[gnu::always_inline]] inline void write_vertex(const std::uint8_t* in, std::uint8_t* out, const Lanes& position, const Mat4& directions) {
  std::memcpy(out + 12, in + 12, 12);
  float moved[4];
  std::memcpy(moved, &position, sizeof moved);
  std::memcpy(out, moved, 12);
  encode_lanes(transform_direction(directions, decode_lanes(in + 24)), out + 24);
  encode_lanes(transform_direction(directions, decode_lanes(in + 28)), out + 28);
}

}  // namespace

Vec3 decode_unit(std::span<const std::uint8_t, 4> packed) {
  const Lanes d = decode_lanes(packed.data());
  return {d[0], d[1], d[2]};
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
      const Lanes p = read_position(in);
      const Mat4& first = bone_matrix(bones, blends[cursor]);
      Lanes position = transform_point(first, p);
      if (bone_count > 1) {
        float first_weight = 1.0f;
        for (std::size_t b = 1; b < bone_count; ++b) first_weight -= static_cast<float>(blends[cursor + 2 * b]) / 65536.0f;
        position *= first_weight;
        for (std::size_t b = 1; b < bone_count; ++b) {
          const float weight = static_cast<float>(blends[cursor + 2 * b]) / 65536.0f;
          const Lanes moved = transform_point(bone_matrix(bones, blends[cursor + 2 * b - 1]), p);
          position += weight * moved;
        }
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
