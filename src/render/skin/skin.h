// CPU skinning of posed model surfaces: each surface's 32-byte packed vertices moved into the pose by its
// bone matrices and appended to one byte list, which the frame uploads in one piece. Rigid surfaces walk
// their runs of vertices on one bone; blended (deformed) ones take one to four weighted bones a vertex.
// Bones are named by their matrix's byte offset (index = offset / 64); one past the matrices given stands
// for the identity. Surface data that runs short stops the skinning, the rest of the output staying zero.
//
//   const std::size_t first = bytes.size();
//   skin::skin_surface(surface, bone_matrices, bytes);   // appends surface.verts->bytes.size() bytes
//
// Besides: the process-wide count of skinned surfaces the renderer rejected, and the placement matrix.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "assets/zone/xmodel.h"
#include "util/byte_list.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skin {

// Four columns of four floats; a point p becomes c0·x + c1·y + c2·z + c3.
using Mat4 = std::array<float, 16>;
using Vec3 = std::array<float, 3>;

inline constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
inline constexpr std::size_t kBoneMatrixSize = 64;

void skin_surface(const assets::zone::Surface& surface, std::span<const Mat4> bones, util::ByteList& out);
// The deformed case of skin_surface: writes the vertices of `surface` at `out` (as many bytes as they hold).
void skin_blended(const assets::zone::Surface& surface, std::span<const Mat4> bones, std::span<std::uint8_t> out);

// Skinned surfaces the renderer rejected since the process started (positions not finite or out of the
// model's bounds); reported as "skin_faults".
std::uint64_t fault_count();
void count_fault();

// A packed unit vector (x, y, z, s): each component (byte − 127) × (s + 192) / 32,385.
Vec3 decode_unit(std::span<const std::uint8_t, 4> packed);
// Each component as c × 127 + 127.5 held to 0..255 (not a number as 0), then 63. Inline: dynamic vertices
// pack two a vertex.
#if defined(__SSE2__)
namespace detail {

// encode_unit's rule on the four lanes of a and of b, up to 16-bit words: a's four, then b's.
inline __m128i encode_unit_words(__m128 a, __m128 b) {
  const auto held = [](__m128 v) {
    __m128 c = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(127.0f)), _mm_set1_ps(127.5f));
    c = _mm_and_ps(c, _mm_cmpgt_ps(c, _mm_setzero_ps()));  // not above 0, or not a number: 0
    return _mm_cvttps_epi32(_mm_min_ps(c, _mm_set1_ps(255.0f)));
  };
  // The lanes lie in 0..255 now, so this saturating pack, and the one below, keep them as they are.
  return _mm_packs_epi32(held(a), held(b));
}

// Two registers of encode_unit_words as 16 packed bytes, each fourth byte 63 (that lane is not kept).
inline __m128i encode_unit_bytes(__m128i low, __m128i high) {
  return _mm_or_si128(_mm_and_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(0x00FFFFFF)), _mm_set1_epi32(63 << 24));
}

// a's and b's packed words in the low eight bytes.
inline __m128i encode_unit_pair(__m128 a, __m128 b) {
  const __m128i words = encode_unit_words(a, b);
  return encode_unit_bytes(words, words);
}

// encode_unit's rule on the first three lanes of one register, as the packed word.
inline std::uint32_t encode_unit_lanes(__m128 v) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(encode_unit_pair(v, v)));
}

}  // namespace detail
#endif

inline std::array<std::uint8_t, 4> encode_unit(const Vec3& v) {
  std::array<std::uint8_t, 4> out{0, 0, 0, 63};
#if defined(__SSE2__)
  const std::uint32_t word = detail::encode_unit_lanes(_mm_setr_ps(v[0], v[1], v[2], 0.0f));
  std::memcpy(out.data(), &word, sizeof word);
#else
  for (std::size_t k = 0; k < 3; ++k) {
    const float c = v[k] * 127.0f + 127.5f;
    out[k] = static_cast<std::uint8_t>(c > 0.0f ? (c < 255.0f ? c : 255.0f) : 0.0f);
  }
#endif
  return out;
}

}  // namespace skin

namespace render {

// Rotation columns of the angles' quaternion (degrees) times the uniform scale, then (origin, 1).
skin::Mat4 placement_matrix(const skin::Vec3& origin, const skin::Vec3& angles, float scale);

}  // namespace render
