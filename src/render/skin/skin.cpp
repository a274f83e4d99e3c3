#include "render/skin/skin.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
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
using ByteLanes = std::uint8_t __attribute__((vector_size(4)));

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

#if !defined(__SSE2__)
// The generic path, for builds without SSE2; the fast path below must give the same bytes.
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

// The position's lanes; the fourth holds the next float of the vertex and is never used.
Lanes read_position(const std::uint8_t* vertex) {
  Lanes p;
  std::memcpy(&p, vertex, sizeof p);
  return p;
}

// encode_unit's rule, four lanes at a time.
void encode_lanes(const Lanes& v, std::uint8_t* out) {
  Lanes c = v * 127.0f + 127.5f;
  // Not a number packs as 0, as the lower limit.
  c = c > 0.0f ? c : Lanes{0, 0, 0, 0};
  c = c < 255.0f ? c : Lanes{255, 255, 255, 255};
  ByteLanes bytes = __builtin_convertvector(__builtin_convertvector(c, IntLanes), ByteLanes);
  bytes[3] = 63;
  std::memcpy(out, &bytes, sizeof bytes);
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
#endif

#if defined(__SSE2__)
// The fast path, what every x86-64 build takes. Each vertex is read as two 16-byte registers and written
// whole as two: scattered 12-, 4- and 8-byte stores cost more than the arithmetic. Every lane still does the
// same multiplications and additions in the same order as the generic path above, so the bytes are the same.

// decode_lanes's scale, (s + 192) / 32,385, for every s: the same division, done once.
constexpr std::array<float, 256> kUnitScales = [] {
  std::array<float, 256> scales{};
  for (std::size_t s = 0; s < scales.size(); ++s) scales[s] = (static_cast<float>(s) + 192.0f) / 32385.0f;
  return scales;
}();

// A bone's columns, held in registers while a run of vertices uses them.
struct Columns {
  __m128 c0, c1, c2, c3;
};

[[gnu::always_inline]] inline Columns bone_columns(std::span<const Mat4> bones, std::uint16_t offset) {
  const float* m = bone_matrix(bones, offset).data();
  return {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
}

template <int kLane>
[[gnu::always_inline]] inline __m128 broadcast(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

[[gnu::always_inline]] inline __m128 turn(const Columns& m, __m128 d) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, broadcast<0>(d)), _mm_mul_ps(m.c1, broadcast<1>(d))),
                    _mm_mul_ps(m.c2, broadcast<2>(d)));
}

[[gnu::always_inline]] inline __m128 place(const Columns& m, __m128 p) { return _mm_add_ps(turn(m, p), m.c3); }

// in0, in1: the vertex's two halves. The moved position takes lanes 0..2 and bytes 12..23 stay; the normal
// and tangent (bytes 24..31) are decoded, turned by `directions` and packed again.
[[gnu::always_inline]] inline void write_whole_vertex(const std::uint8_t* in, __m128i in0, __m128i in1,
                                                      __m128 position, const Columns& directions,
                                                      std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi8(_mm_unpackhi_epi64(in1, in1), zero);
  const __m128 normal = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
  const __m128 tangent = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
  const __m128 bias = _mm_set1_ps(127.0f);
  const __m128 n = _mm_mul_ps(_mm_sub_ps(normal, bias), _mm_set1_ps(kUnitScales[in[27]]));
  const __m128 t = _mm_mul_ps(_mm_sub_ps(tangent, bias), _mm_set1_ps(kUnitScales[in[31]]));
  const __m128i packed = detail::encode_unit_pair(turn(directions, n), turn(directions, t));
  const __m128i kept = _mm_setr_epi32(0, 0, 0, -1);
  const __m128i first = _mm_or_si128(_mm_andnot_si128(kept, _mm_castps_si128(position)), _mm_and_si128(kept, in0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpacklo_epi64(in1, packed));
}

[[gnu::always_inline]] inline __m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The loops are built twice: for plain SSE2, and with AVX, whose three-operand forms save the register
// copies that fill the SSE2 loop and whose 256-bit registers turn the normal and the tangent together. Both do
// the same operations on the same lanes, so they write the same bytes; the one to use is chosen once, by
// what the processor has.
namespace plain {

[[gnu::always_inline]] inline void write_moved(const std::uint8_t* in, __m128i in0, __m128i in1, __m128 position,
                                               const Columns& directions, std::uint8_t* out) {
  write_whole_vertex(in, in0, in1, position, directions, out);
}

#include "render/skin/skin_loops.inc"

}  // namespace plain

// Clang reads only its own form of the target pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace avx {

[[gnu::always_inline]] inline __m256 twice(__m128 c) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(c), c, 1);
}

// write_whole_vertex, with the normal and the tangent side by side in one 256-bit register: every lane
// does what the 128-bit form does, half the instructions.
[[gnu::always_inline]] inline void write_moved(const std::uint8_t* in, __m128i in0, __m128i in1, __m128 position,
                                               const Columns& directions, std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_unpacklo_epi8(_mm_unpackhi_epi64(in1, in1), zero);
  const __m256 both = _mm256_cvtepi32_ps(_mm256_insertf128_si256(
      _mm256_castsi128_si256(_mm_unpacklo_epi16(bytes, zero)), _mm_unpackhi_epi16(bytes, zero), 1));
  const __m256 scales = _mm256_insertf128_ps(_mm256_set1_ps(kUnitScales[in[27]]), _mm_set1_ps(kUnitScales[in[31]]), 1);
  const __m256 d = _mm256_mul_ps(_mm256_sub_ps(both, _mm256_set1_ps(127.0f)), scales);
  const __m256 turned =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(twice(directions.c0), _mm256_permute_ps(d, 0x00)),
                                  _mm256_mul_ps(twice(directions.c1), _mm256_permute_ps(d, 0x55))),
                    _mm256_mul_ps(twice(directions.c2), _mm256_permute_ps(d, 0xAA)));
  // encode_unit's rule, as detail::encode_unit_words has it.
  __m256 c = _mm256_add_ps(_mm256_mul_ps(turned, _mm256_set1_ps(127.0f)), _mm256_set1_ps(127.5f));
  c = _mm256_and_ps(c, _mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GT_OS));
  const __m256i whole = _mm256_cvttps_epi32(_mm256_min_ps(c, _mm256_set1_ps(255.0f)));
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extractf128_si256(whole, 1));
  const __m128i packed = detail::encode_unit_bytes(words, words);
  const __m128i kept = _mm_setr_epi32(0, 0, 0, -1);
  const __m128i first = _mm_or_si128(_mm_andnot_si128(kept, _mm_castps_si128(position)), _mm_and_si128(kept, in0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpacklo_epi64(in1, packed));
}

#include "render/skin/skin_loops.inc"

}  // namespace avx
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

using RunKernel = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t, const Columns&);
using GroupKernel = void (*)(const std::uint8_t*, std::uint8_t*, const std::uint16_t*, std::size_t, std::span<const Mat4>);
struct Kernels {
  RunKernel run;
  std::array<GroupKernel, 4> groups;  // by bone count − 1
};

const Kernels& kernels() {
  static const Kernels chosen = __builtin_cpu_supports("avx")
                                    ? Kernels{avx::run, {avx::group<1>, avx::group<2>, avx::group<3>, avx::group<4>}}
                                    : Kernels{plain::run, {plain::group<1>, plain::group<2>, plain::group<3>, plain::group<4>}};
  return chosen;
}
#endif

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
#if defined(__SSE2__)
  const RunKernel skin_vertices = kernels().run;
  for (const auto& run : *surface.vert_list) {
    const std::size_t count = std::min<std::size_t>(vertex_count - v, run.vert_count);
    skin_vertices(verts.data() + v * kVertexSize, target.data() + v * kVertexSize, count,
                  bone_columns(bones, run.bone_offset));
    v += count;
    if (v == vertex_count) return;
  }
#else
  for (const auto& run : *surface.vert_list) {
    const Mat4& m = bone_matrix(bones, run.bone_offset);
    for (std::uint32_t i = 0; i < run.vert_count; ++i, ++v) {
      if (v >= vertex_count) return;
      const std::uint8_t* in = verts.data() + v * kVertexSize;
      write_vertex(in, target.data() + v * kVertexSize, transform_point(m, read_position(in)), m);
    }
  }
#endif
}

void skin_blended(const assets::zone::Surface& surface, std::span<const Mat4> bones, std::span<std::uint8_t> out) {
  const auto& verts = surface.verts->bytes;
  const auto& blends = *surface.blends;
  const std::size_t vertex_count = std::min(verts.size(), out.size()) / kVertexSize;
  std::size_t v = 0, cursor = 0;
#if defined(__SSE2__)
  for (std::size_t bone_count = 1; bone_count <= 4; ++bone_count) {
    // Stored signed; the counts are unsigned. The group stops where the vertices or the blend values end.
    const std::size_t count = static_cast<std::uint16_t>(surface.blend_counts[bone_count - 1]);
    const std::size_t values = 2 * bone_count - 1;
    const std::size_t done = std::min({count, vertex_count - v, (blends.size() - cursor) / values});
    const std::uint8_t* in = verts.data() + v * kVertexSize;
    std::uint8_t* at = out.data() + v * kVertexSize;
    const std::uint16_t* blend = blends.data() + cursor;
    kernels().groups[bone_count - 1](in, at, blend, done, bones);
    if (done < count) return;
    v += done;
    cursor += done * values;
  }
#else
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
#endif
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
