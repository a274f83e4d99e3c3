#include "render/skin/dynamic.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/skin/skin.h"
#include "util/half.h"

namespace render {
namespace {

#if defined(__SSE2__)
// util::float_to_half on each lane of the bits of four floats; the halves in each lane's low 16 bits.
__m128i half_lanes(__m128i bits) {
  const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x8000));
  const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
  // The magnitudes are below 2^31, so the signed comparisons order them as the unsigned ones would.
  const __m128i gone = _mm_or_si128(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F800000)),     // not a number
                                    _mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x38800000)));    // under 2^-14
  const __m128i rebased = _mm_sub_epi32(magnitude, _mm_set1_epi32((127 - 15) << 23));
  const __m128i half = _mm_srli_epi32(_mm_add_epi32(rebased, _mm_set1_epi32(0x1000)), 13);
  const __m128i max = _mm_set1_epi32(util::kHalfMax);
  const __m128i held = _mm_or_si128(_mm_cmpgt_epi32(half, max), _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x477FFFFF)));
  const __m128i value = _mm_or_si128(_mm_andnot_si128(held, half), _mm_and_si128(held, max));
  return _mm_or_si128(sign, _mm_andnot_si128(gone, value));
}

// A vertex's colour bytes (c2, c1, c0, c3).
std::uint32_t colour_word(const DynamicVertex& v) {
  std::uint32_t colour;
  std::memcpy(&colour, v.color.data(), sizeof colour);
  return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

__m128i load(const DynamicVertex& v, std::size_t offset) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const std::uint8_t*>(&v) + offset));
}

// Position and 1.0: the 16 bytes from the position on, the colour replaced.
__m128i first_half(const DynamicVertex& v) {
  static_assert(offsetof(DynamicVertex, position) == 8 && offsetof(DynamicVertex, normal) == 24 &&
                offsetof(DynamicVertex, tangent) == 36);
  return _mm_or_si128(_mm_and_si128(load(v, 8), _mm_setr_epi32(-1, -1, -1, 0)), _mm_setr_epi32(0, 0, 0, 0x3F800000));
}

// encode_unit's rule on the normal and the tangent, up to words: the normal's three floats start at byte 24,
// the tangent's at 36 (read from 32 and moved down one lane, so as not to read past the vertex).
__m128i unit_words(const DynamicVertex& v) {
  return skin::detail::encode_unit_words(_mm_castsi128_ps(load(v, 24)), _mm_castsi128_ps(_mm_srli_si128(load(v, 32), 4)));
}

// Each vertex built in two registers and stored whole, the list written once in 16-byte pieces; two at a
// time share the pack of their normals and tangents and the halving of their texture coordinates.
void pack_two(const DynamicVertex& a, const DynamicVertex& b, std::uint8_t* p) {
  const __m128i units = skin::detail::encode_unit_bytes(unit_words(a), unit_words(b));
  // Lanes a.u, a.v, b.u, b.v halved; in each vertex the second coordinate goes first.
  const __m128i halves = half_lanes(_mm_unpacklo_epi64(load(a, 0), load(b, 0)));
  const __m128i ordered = _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves, _MM_SHUFFLE(3, 3, 0, 2)), _MM_SHUFFLE(3, 3, 0, 2));
  const __m128i a_words = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(colour_word(a))), ordered);
  const __m128i b_words =
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(colour_word(b))), _mm_unpackhi_epi64(ordered, ordered));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first_half(a));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpacklo_epi64(a_words, units));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), first_half(b));
  // b's words, then the high half of units.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48),
                   _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(b_words), _mm_castsi128_pd(units), 2)));
}

// One vertex, as pack_two does it.
void pack_into(const DynamicVertex& v, std::uint8_t* p) {
  const __m128i words = unit_words(v);
  const __m128i units = skin::detail::encode_unit_bytes(words, words);
  const __m128i halves = _mm_shufflelo_epi16(half_lanes(load(v, 0)), _MM_SHUFFLE(3, 3, 0, 2));
  const __m128i colour_halves = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(colour_word(v))), halves);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first_half(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpacklo_epi64(colour_halves, units));
}
#else
void put(std::uint8_t* out, const void* value, std::size_t size) { std::memcpy(out, value, size); }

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
#endif

}  // namespace

void pack_dynamic_vertex(const DynamicVertex& v, util::ByteList& out) {
  // Built aside and appended whole: one insert costs less than growing the list and packing in place.
  alignas(16) std::uint8_t packed[kPackedVertexSize];
  pack_into(v, packed);
  out.insert(out.end(), std::begin(packed), std::end(packed));
}

void pack_dynamic_vertices(std::span<const DynamicVertex> vertices, util::ByteList& out) {
  const std::size_t at = out.size();
  out.resize(at + vertices.size() * kPackedVertexSize);
  std::uint8_t* p = out.data() + at;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= vertices.size(); i += 2, p += 2 * kPackedVertexSize) pack_two(vertices[i], vertices[i + 1], p);
#endif
  for (; i < vertices.size(); ++i, p += kPackedVertexSize) pack_into(vertices[i], p);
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
  DynamicMesh mesh;
  quad_mesh(corners, std::move(material), mesh);
  return mesh;
}

void quad_mesh(const std::array<Vec3, 4>& corners, std::shared_ptr<const assets::zone::Material> material,
               DynamicMesh& out) {
  constexpr std::array<std::array<float, 2>, 4> kUv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  constexpr std::array<std::size_t, 6> kOrder{3, 0, 2, 2, 0, 1};
  std::vector<DynamicVertex> vertices = std::move(out.vertices);
  vertices.clear();
  vertices.reserve(kOrder.size());
  for (const std::size_t corner : kOrder) {
    vertices.push_back({.uv = kUv[corner],
                        .position = corners[corner],
                        .color = {255, 255, 255, 255},
                        .normal = {0, 0, 1},
                        .tangent = {1, 0, 0}});
  }
  out = DynamicMesh{.vertices = std::move(vertices), .material = std::move(material)};
}

}  // namespace render
