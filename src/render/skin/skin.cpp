#include "render/skin/skin.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "render/skin/detail/instruction_sets.h"
#include "sim/skel/math.h"
#include "util/check.h"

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

// kUnitScales, each four times over: one 16-byte load a vertex's normal or tangent.
struct alignas(16) ScaleLanes {
  std::array<float, 4> lanes;
};
constexpr std::array<ScaleLanes, 256> kUnitScaleLanes = [] {
  std::array<ScaleLanes, 256> out{};
  for (std::size_t s = 0; s < out.size(); ++s) out[s].lanes = {kUnitScales[s], kUnitScales[s], kUnitScales[s], kUnitScales[s]};
  return out;
}();

// A bone's columns, held in registers while a run of vertices uses them.
struct Columns {
  __m128 c0, c1, c2, c3;
};

[[gnu::always_inline]] inline Columns columns_at(const float* m) {
  return {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
}

[[gnu::always_inline]] inline Columns bone_columns(std::span<const Mat4> bones, std::uint16_t offset) {
  return columns_at(bone_matrix(bones, offset).data());
}

// Every bone a 16-bit offset can name, to its matrix (the identity past the ones given). A blended vertex
// looks up to eight bones a pair; through this table each is one load, where checking the index against
// the matrices' count was a compare and a branch. Filling it costs about as much as skinning a few vertices.
class BoneTable {
 public:
  static constexpr std::size_t kSize = (std::size_t{UINT16_MAX} + 1) / kBoneMatrixSize;

  explicit BoneTable(std::span<const Mat4> bones) {
    const std::size_t given = std::min(bones.size(), kSize);
    for (std::size_t i = 0; i < given; ++i) matrices_[i] = bones[i].data();
    std::fill(matrices_.begin() + static_cast<std::ptrdiff_t>(given), matrices_.end(), kIdentity.data());
  }

  [[gnu::always_inline]] const float* operator[](std::uint16_t offset) const { return matrices_[offset / kBoneMatrixSize]; }

 private:
  std::array<const float*, kSize> matrices_;
};

[[gnu::always_inline]] inline Columns bone_columns(const BoneTable& bones, std::uint16_t offset) {
  return columns_at(bones[offset]);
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

// The loops are built for plain SSE2; with AVX, whose three-operand forms save the register copies that
// fill the SSE2 loop and whose 256-bit registers turn the normal and the tangent together; and with AVX2
// (below), two vertices at a time. All do the same operations on the same lanes, so they write the same
// bytes; the one to use is chosen once, by what the processor has. None may fuse a multiplication and an
// addition: that rounds once where the plain loops round twice.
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

// With AVX2, two vertices at a time: vertex A in the low 128 bits of every register, B in the high, each
// against its own bone's columns, so the lanes still do what the 128-bit forms do. The normals of the two
// go in one register and their tangents in another, which lets both take the same column registers as the
// positions. A count left odd ends with one vertex through the AVX loops.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {

// A bone's columns for vertex A (low half) and vertex B (high half).
struct ColumnPair {
  __m256 c0, c1, c2, c3;
};

[[gnu::always_inline]] inline __m256 halves(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

[[gnu::always_inline]] inline ColumnPair column_pair(const BoneTable& bones, std::uint16_t a, std::uint16_t b) {
  const float* ma = bones[a];
  const float* mb = bones[b];
  return {halves(_mm_loadu_ps(ma), _mm_loadu_ps(mb)), halves(_mm_loadu_ps(ma + 4), _mm_loadu_ps(mb + 4)),
          halves(_mm_loadu_ps(ma + 8), _mm_loadu_ps(mb + 8)), halves(_mm_loadu_ps(ma + 12), _mm_loadu_ps(mb + 12))};
}

[[gnu::always_inline]] inline ColumnPair both_sides(const Columns& m) {
  return {halves(m.c0, m.c0), halves(m.c1, m.c1), halves(m.c2, m.c2), halves(m.c3, m.c3)};
}

[[gnu::always_inline]] inline __m256 turn(const ColumnPair& m, __m256 d) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m.c0, _mm256_permute_ps(d, 0x00)),
                                     _mm256_mul_ps(m.c1, _mm256_permute_ps(d, 0x55))),
                       _mm256_mul_ps(m.c2, _mm256_permute_ps(d, 0xAA)));
}

[[gnu::always_inline]] inline __m256 place(const ColumnPair& m, __m256 p) { return _mm256_add_ps(turn(m, p), m.c3); }

// encode_unit's rule on eight lanes, before the packs. Not a number and everything below 1 need no compare
// and mask here: min keeps a lane that is not a number (it answers its second operand), the conversion makes
// such a lane and every negative one a negative number, and the unsigned pack below turns those into 0.
[[gnu::always_inline]] inline __m256i held_units(__m256 v) {
  const __m256 c = _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(127.0f)), _mm256_set1_ps(127.5f));
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(255.0f), c));
}

// Bytes 16..31 of vertices A (at `in`) and B (at in + 32): bytes 16..23 as they are, then their normals and
// tangents turned by each one's `directions` half. Written before the position is blended, so that the
// first bone's columns are done with while the other bones' take the registers.
[[gnu::always_inline]] inline void write_units_pair(const std::uint8_t* in, const ColumnPair& directions,
                                                    std::uint8_t* out) {
  const __m128i a1 = load(in + 16), b1 = load(in + 48);
  // nA tA nB tB, reordered to nA nB tA tB.
  const __m128i units = _mm_shuffle_epi8(_mm_unpackhi_epi64(a1, b1),
                                         _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15));
  const __m256 normals = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(units));
  const __m256 tangents = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(units, 8)));
  const __m256 bias = _mm256_set1_ps(127.0f);
  const auto scales = [&](std::size_t a, std::size_t b) {
    return halves(_mm_load_ps(kUnitScaleLanes[in[a]].lanes.data()), _mm_load_ps(kUnitScaleLanes[in[b]].lanes.data()));
  };
  const __m256 n = _mm256_mul_ps(_mm256_sub_ps(normals, bias), scales(27, 59));
  const __m256 t = _mm256_mul_ps(_mm256_sub_ps(tangents, bias), scales(31, 63));
  // Per half: the normal's four words, then the tangent's, the fourth of each 63; packed to bytes, each
  // 8-byte half is one vertex's.
  const __m256i words = _mm256_blend_epi16(
      _mm256_packs_epi32(held_units(turn(directions, n)), held_units(turn(directions, t))), _mm256_set1_epi16(63), 0x88);
  const __m256i kept = _mm256_inserti128_si256(_mm256_castsi128_si256(a1), b1, 1);
  const __m256i second = _mm256_unpacklo_epi64(kept, _mm256_packus_epi16(words, words));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm256_extracti128_si256(second, 1));
}

// Bytes 0..15 of vertices A and B: lanes 0..2 the moved position, lane 3 the vertex's own (from `p`, the
// vertices' first 16 bytes).
[[gnu::always_inline]] inline void write_positions_pair(__m256 p, __m256 position, std::uint8_t* out) {
  const __m256 first = _mm256_blend_ps(position, p, 0b10001000);
  _mm_storeu_ps(reinterpret_cast<float*>(out), _mm256_castps256_ps128(first));
  _mm_storeu_ps(reinterpret_cast<float*>(out + 32), _mm256_extractf128_ps(first, 1));
}

[[gnu::always_inline]] inline __m256 positions(const std::uint8_t* in) {
  return halves(_mm_loadu_ps(reinterpret_cast<const float*>(in)), _mm_loadu_ps(reinterpret_cast<const float*>(in + 32)));
}

// The byte shuffle that moves 16-bit blend values at `lanes` (of eight) into the low halves of 32-bit lanes
// 0.. (the rest zero).
template <std::size_t kCount>
constexpr std::array<std::int8_t, 16> spread_words(std::array<std::size_t, kCount> lanes) {
  std::array<std::int8_t, 16> mask{};
  mask.fill(-128);
  for (std::size_t j = 0; j < kCount; ++j) {
    mask[4 * j] = static_cast<std::int8_t>(2 * lanes[j]);
    mask[4 * j + 1] = static_cast<std::int8_t>(2 * lanes[j] + 1);
  }
  return mask;
}

// The second to last bones' weights of vertices A and B, value / 65,536 as the 128-bit loops work it out,
// as (w1, w2, w3) in each half. A's 2 · kBones − 1 blend values start at `blend`, B's right after; neither
// load reads past B's last value.
template <std::size_t kBones>
[[gnu::always_inline]] inline __m256 weight_pair(const std::uint16_t* blend) {
  constexpr std::size_t kValues = 2 * kBones - 1;
  constexpr std::size_t kWidth = kBones == 2 ? 4 : 8;  // values a load takes
  constexpr std::size_t kSecond = 2 * kValues - kWidth;  // where B's load starts
  static constexpr auto kLanesA = [] {
    std::array<std::size_t, kBones - 1> lanes{};
    for (std::size_t b = 1; b < kBones; ++b) lanes[b - 1] = 2 * b;
    return spread_words(lanes);
  }();
  static constexpr auto kLanesB = [] {
    std::array<std::size_t, kBones - 1> lanes{};
    for (std::size_t b = 1; b < kBones; ++b) lanes[b - 1] = kValues + 2 * b - kSecond;
    return spread_words(lanes);
  }();
  const auto* a = reinterpret_cast<const __m128i*>(blend);
  const auto* b = reinterpret_cast<const __m128i*>(blend + kSecond);
  const __m128i values_a = kWidth == 4 ? _mm_loadl_epi64(a) : _mm_loadu_si128(a);
  const __m128i values_b = kWidth == 4 ? _mm_loadl_epi64(b) : _mm_loadu_si128(b);
  const __m128i words_a = _mm_shuffle_epi8(values_a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanesA.data())));
  const __m128i words_b = _mm_shuffle_epi8(values_b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanesB.data())));
  const __m256i words = _mm256_inserti128_si256(_mm256_castsi128_si256(words_a), words_b, 1);
  // A division by a power of two is exact, so this product is the quotient.
  return _mm256_mul_ps(_mm256_cvtepi32_ps(words), _mm256_set1_ps(1.0f / 65536.0f));
}

// position + w_kBone · (bone kBone's placing of p), for both vertices.
template <std::size_t kBones, std::size_t kBone>
[[gnu::always_inline]] inline __m256 add_bone(__m256 position, __m256 weights, const BoneTable& bones,
                                              const std::uint16_t* blend, __m256 p) {
  constexpr std::size_t kValues = 2 * kBones - 1;
  constexpr int kLane = static_cast<int>(kBone - 1);
  const ColumnPair m = column_pair(bones, blend[2 * kBone - 1], blend[kValues + 2 * kBone - 1]);
  const __m256 weight = _mm256_permute_ps(weights, kLane * 0x55);
  return _mm256_add_ps(position, _mm256_mul_ps(weight, place(m, p)));
}

template <std::size_t kBones>
void group(const std::uint8_t* in, std::uint8_t* out, const std::uint16_t* blend, std::size_t count,
           const BoneTable& bones) {
  constexpr std::size_t kValues = 2 * kBones - 1;
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2, in += 2 * kVertexSize, out += 2 * kVertexSize, blend += 2 * kValues) {
    const __m256 p = positions(in);
    const ColumnPair first = column_pair(bones, blend[0], blend[kValues]);
    write_units_pair(in, first, out);
    __m256 position = place(first, p);
    if constexpr (kBones > 1) {
      const __m256 weights = weight_pair<kBones>(blend);
      __m256 first_weight = _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_permute_ps(weights, 0x00));
      if constexpr (kBones > 2) first_weight = _mm256_sub_ps(first_weight, _mm256_permute_ps(weights, 0x55));
      if constexpr (kBones > 3) first_weight = _mm256_sub_ps(first_weight, _mm256_permute_ps(weights, 0xAA));
      position = _mm256_mul_ps(position, first_weight);
      position = add_bone<kBones, 1>(position, weights, bones, blend, p);
      if constexpr (kBones > 2) position = add_bone<kBones, 2>(position, weights, bones, blend, p);
      if constexpr (kBones > 3) position = add_bone<kBones, 3>(position, weights, bones, blend, p);
    }
    write_positions_pair(p, position, out);
  }
  if (i < count) avx::group<kBones>(in, out, blend, count - i, bones);
}

void run(const std::uint8_t* in, std::uint8_t* out, std::size_t count, const Columns& m) {
  const ColumnPair both = both_sides(m);
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2, in += 2 * kVertexSize, out += 2 * kVertexSize) {
    const __m256 p = positions(in);
    write_units_pair(in, both, out);
    write_positions_pair(p, place(both, p), out);
  }
  if (i < count) avx::run(in, out, count - i, m);
}

}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

using RunKernel = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t, const Columns&);
using GroupKernel = void (*)(const std::uint8_t*, std::uint8_t*, const std::uint16_t*, std::size_t, const BoneTable&);
struct Kernels {
  RunKernel run;
  std::array<GroupKernel, 4> groups;  // by bone count − 1
};

// By instruction set, in the order of detail::InstructionSet.
constexpr std::array<Kernels, 3> kKernels{
    Kernels{plain::run, {plain::group<1>, plain::group<2>, plain::group<3>, plain::group<4>}},
    Kernels{avx::run, {avx::group<1>, avx::group<2>, avx::group<3>, avx::group<4>}},
    Kernels{avx2::run, {avx2::group<1>, avx2::group<2>, avx2::group<3>, avx2::group<4>}},
};

detail::InstructionSet best_instruction_set() {
  using detail::InstructionSet;
  __builtin_cpu_init();
  for (const InstructionSet set : {InstructionSet::Avx2, InstructionSet::Avx}) {
    if (detail::runs_here(set)) return set;
  }
  return InstructionSet::Sse2;
}

std::atomic<const Kernels*>& chosen_kernels() {
  static std::atomic<const Kernels*> chosen{&kKernels[static_cast<std::size_t>(best_instruction_set())]};
  return chosen;
}

const Kernels& kernels() { return *chosen_kernels().load(std::memory_order_relaxed); }
#endif

}  // namespace

#if defined(__SSE2__)
namespace detail {

bool runs_here(InstructionSet set) {
  switch (set) {
    case InstructionSet::Sse2: return true;
    case InstructionSet::Avx: return __builtin_cpu_supports("avx");
    case InstructionSet::Avx2: return __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2");
  }
  return false;
}

void use_instruction_set(InstructionSet set) {
  ORVIK_CHECK(runs_here(set), "the skinning loops were asked for an instruction set this processor lacks");
  chosen_kernels().store(&kKernels[static_cast<std::size_t>(set)], std::memory_order_relaxed);
}

}  // namespace detail
#endif

Vec3 decode_unit(std::span<const std::uint8_t, 4> packed) {
  const Lanes d = decode_lanes(packed.data());
  return {d[0], d[1], d[2]};
}

namespace {

// The skinning of a rigid surface into `out`; the count of vertices written.
std::size_t skin_rigid(const assets::zone::Surface& surface, std::span<const Mat4> bones, std::span<std::uint8_t> out) {
  const auto& verts = surface.verts->bytes;
  const std::size_t vertex_count = std::min(verts.size(), out.size()) / kVertexSize;
  std::size_t v = 0;
#if defined(__SSE2__)
  const RunKernel skin_vertices = kernels().run;
  for (const auto& run : *surface.vert_list) {
    if (v == vertex_count) break;
    const std::size_t count = std::min<std::size_t>(vertex_count - v, run.vert_count);
    skin_vertices(verts.data() + v * kVertexSize, out.data() + v * kVertexSize, count, bone_columns(bones, run.bone_offset));
    v += count;
  }
#else
  for (const auto& run : *surface.vert_list) {
    const Mat4& m = bone_matrix(bones, run.bone_offset);
    for (std::uint32_t i = 0; i < run.vert_count; ++i, ++v) {
      if (v >= vertex_count) return v;
      const std::uint8_t* in = verts.data() + v * kVertexSize;
      write_vertex(in, out.data() + v * kVertexSize, transform_point(m, read_position(in)), m);
    }
  }
#endif
  return v;
}

// The deformed case, the same way.
std::size_t skin_deformed(const assets::zone::Surface& surface, std::span<const Mat4> bones, std::span<std::uint8_t> out) {
  const auto& verts = surface.verts->bytes;
  const auto& blends = *surface.blends;
  const std::size_t vertex_count = std::min(verts.size(), out.size()) / kVertexSize;
  std::size_t v = 0, cursor = 0;
#if defined(__SSE2__)
  const BoneTable table(bones);
  for (std::size_t bone_count = 1; bone_count <= 4; ++bone_count) {
    // Stored signed; the counts are unsigned. The group stops where the vertices or the blend values end.
    const std::size_t count = static_cast<std::uint16_t>(surface.blend_counts[bone_count - 1]);
    const std::size_t values = 2 * bone_count - 1;
    const std::size_t done = std::min({count, vertex_count - v, (blends.size() - cursor) / values});
    const std::uint8_t* in = verts.data() + v * kVertexSize;
    std::uint8_t* at = out.data() + v * kVertexSize;
    const std::uint16_t* blend = blends.data() + cursor;
    kernels().groups[bone_count - 1](in, at, blend, done, table);
    v += done;
    if (done < count) break;
    cursor += done * values;
  }
#else
  for (std::size_t bone_count = 1; bone_count <= 4; ++bone_count) {
    // Stored signed; the counts are unsigned.
    const std::uint32_t count = static_cast<std::uint16_t>(surface.blend_counts[bone_count - 1]);
    const std::size_t values = 2 * bone_count - 1;
    for (std::uint32_t i = 0; i < count; ++i, ++v) {
      if (v >= vertex_count || cursor + values > blends.size()) return v;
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
  return v;
}

}  // namespace

void skin_surface(const assets::zone::Surface& surface, std::span<const Mat4> bones, util::ByteList& out) {
  const std::size_t size = surface.verts->bytes.size();
  const std::size_t first = out.size();
  out.resize(first + size);
  const std::span<std::uint8_t> target(out.data() + first, size);
  const std::size_t written = (surface.deformed ? skin_deformed(surface, bones, target) : skin_rigid(surface, bones, target));
  // The list grows unset and the loops write whole vertices, so only what they did not reach is zeroed.
  std::memset(target.data() + written * kVertexSize, 0, size - written * kVertexSize);
}

void skin_blended(const assets::zone::Surface& surface, std::span<const Mat4> bones, std::span<std::uint8_t> out) {
  skin_deformed(surface, bones, out);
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
