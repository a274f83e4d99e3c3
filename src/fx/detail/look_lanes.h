// The looks of many elements of one definition at once, four side by side (eight in AVX2 registers where
// the machine has them), one in each lane: what vis_at gives each of them, to the bit. Built into the
// sprite and ribbon builders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fx/detail/vis.h"
#include "util/cpu.h"

namespace fx::detail {

// The first key of each lane's blend and its fraction, for four or eight ages of a curve of n keys (n at
// least 2): keys_at's choice, lane by lane. One body for both widths, built into each.
template <class V, class IV>
struct KeyLanes {
  IV i;
  V f;
};
template <class V, class IV>
[[gnu::always_inline]] inline void keys_in_lanes(std::size_t n, const V& age, KeyLanes<V, IV>& out) {
  const V s = age * last_key(n);
  // The last pair's first key, n - 2; a curve too long for a lane's index takes the single-element path.
  const IV last_pair = IV{} + static_cast<std::int32_t>(n - 2);
  const IV inside = (s >= 1) & (s < 0x1p31f);
  // Lanes outside the range convert a value that fits, to be masked away.
  const IV whole = __builtin_convertvector(inside ? s : V{}, IV);
  const IV nearer = whole < last_pair ? whole : last_pair;
  out.i = (inside & nearer) | ((s >= 0x1p31f) & last_pair);
  out.f = s - __builtin_convertvector(out.i, V);
}

// Four ages as the looks take them, (now - birth) / life, each what the single element's division gives,
// and the same held to [0, 0.999999] (a NaN one stays NaN, as std::clamp leaves it).
struct AgeLanes {
  F4 age, held;
};
inline AgeLanes ages_in_lanes(std::int32_t now, const FxElem* const* elems) {
  const auto since = [&](std::size_t l) { return static_cast<float>(std::int64_t{now} - elems[l]->birth_msec); };
  const F4 age = F4{since(0), since(1), since(2), since(3)} /
                 F4{elems[0]->life_msec, elems[1]->life_msec, elems[2]->life_msec, elems[3]->life_msec};
  constexpr float kOldest = 0.999999f;
  const F4 held = age < 0 ? F4{} : (kOldest < age ? F4{} + kOldest : age);
  return {age, held};
}

// The longest curve keys_in_lanes takes: the index of each lane's key must fit in one.
inline constexpr std::size_t kMostLaneKeys = std::size_t{1} << 30;

// Four elements' looks, one a lane.
struct LookLanes {
  F4 width, height, scale, rotation;
  I4 color;
};

// What four or eight elements between keys i and i + 1 take from them, lane by lane: the colour channels
// in their stored order (blue, green, red, alpha) before rounding, the sizes, the scale and the rotation.
// One body for both widths, built into each, so that both are the single element's sums.
template <class V>
struct PairLooks {
  V channels[4];
  V width, height, scale, rotation;
};

template <class V>
[[gnu::always_inline]] inline void pair_looks(const FxElemDef& d, std::size_t i, const V& f, const V& life,
                                              const V& r23, const V (&r25_to_28)[4],
                                              const std::array<float, 4>* key_colors, PairLooks<V>& out) {
  const assets::zone::VisSample& k0 = (*d.vis_samples)[i];
  const assets::zone::VisSample& k1 = (*d.vis_samples)[i + 1];
  const V g = 1 - f;
  const V s23 = 1 - r23;
  const std::array<float, 4>& amplitude0 = key_colors[2 * i];
  const std::array<float, 4>& base0 = key_colors[2 * i + 1];
  const std::array<float, 4>& amplitude1 = key_colors[2 * i + 2];
  const std::array<float, 4>& base1 = key_colors[2 * i + 3];
  for (std::size_t c = 0; c < 4; ++c) {
    const V color0 = amplitude0[c] * r23 + base0[c] * s23;
    const V color1 = amplitude1[c] * r23 + base1[c] * s23;
    out.channels[c] = color0 * g + color1 * f;
  }
  const V& r25 = r25_to_28[0];
  const V& r26 = r25_to_28[1];
  const V& r27 = r25_to_28[2];
  const V& r28 = r25_to_28[3];
  out.width = (k0.base.size[0] + k0.amplitude.size[0] * r26) * g + (k1.base.size[0] + k1.amplitude.size[0] * r26) * f;
  out.height = (static_cast<std::uint32_t>(d.flags) & elem_flag::kOwnHeight)
                   ? (k0.base.size[1] + k0.amplitude.size[1] * r27) * g +
                         (k1.base.size[1] + k1.amplitude.size[1] * r27) * f
                   : out.width;
  out.scale = (k0.base.scale + k0.amplitude.scale * r28) * g + (k1.base.scale + k1.amplitude.scale * r28) * f;
  const V total = k0.base.rotation_total + k0.amplitude.rotation_total * r25;
  const V delta0 = k0.base.rotation_delta + k0.amplitude.rotation_delta * r25;
  const V delta1 = k1.base.rotation_delta + k1.amplitude.rotation_delta * r25;
  const V initial = d.initial_rotation.base + d.initial_rotation.amplitude * r23;
  out.rotation = (total + delta0 * (f - f * f / 2) + delta1 * (f * f / 2)) * life + initial;
}

// Four elements' looks from the keys i and i + 1 they all share, each lane what vis_at gives its element.
[[gnu::always_inline]] inline LookLanes shared_pair_looks(const FxElemDef& d, const FxElem* const* elems,
                                                          std::size_t i, F4 f, F4 life,
                                                          const std::array<float, 4>* key_colors) {
  // Randoms 23 and 25 to 28 of the four elements, one element a lane, put together in registers: lanes
  // stored one at a time and read back whole wait for the stores to land.
  const F4 r23{elems[0]->random[23], elems[1]->random[23], elems[2]->random[23], elems[3]->random[23]};
  F4 rows[4];
  for (std::size_t l = 0; l < 4; ++l) std::memcpy(&rows[l], &elems[l]->random[25], sizeof(F4));
  // Rows of four randoms, one element's a row, turned into one random's four elements a row.
  const F4 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
  const F4 t1 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
  const F4 t2 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
  const F4 t3 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
  const F4 randoms[4] = {__builtin_shufflevector(t0, t1, 0, 1, 4, 5), __builtin_shufflevector(t0, t1, 2, 3, 6, 7),
                         __builtin_shufflevector(t2, t3, 0, 1, 4, 5), __builtin_shufflevector(t2, t3, 2, 3, 6, 7)};
  PairLooks<F4> v;
  pair_looks(d, i, f, life, r23, randoms, key_colors, v);
  I4 channels[4];
  for (std::size_t c = 0; c < 4; ++c) channels[c] = round_channels(v.channels[c]);
  // Packed red lowest, then green, blue, alpha.
  return {v.width, v.height, v.scale, v.rotation,
          channels[2] | (channels[1] << 8) | (channels[0] << 16) | (channels[3] << 24)};
}

#if defined(__x86_64__)
// Eight floats or integers in one AVX2 register, for the machines that have them (has_wide_lanes).
using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));

// Whether this machine runs the eight-lane loops, asked once.
inline bool has_wide_lanes() { return util::has_avx2(); }

[[gnu::target("avx2")]] inline F8 joined(const std::array<float, 4>& low, const std::array<float, 4>& high) {
  return F8(_mm256_set_m128(_mm_loadu_ps(high.data()), _mm_loadu_ps(low.data())));
}

// The rows' four values of each lane in each half: lane k of a half in row k of that half.
[[gnu::target("avx2")]] inline void transpose_halves(F8& r0, F8& r1, F8& r2, F8& r3) {
  const __m256 t0 = _mm256_unpacklo_ps(__m256(r0), __m256(r1)), t1 = _mm256_unpacklo_ps(__m256(r2), __m256(r3));
  const __m256 t2 = _mm256_unpackhi_ps(__m256(r0), __m256(r1)), t3 = _mm256_unpackhi_ps(__m256(r2), __m256(r3));
  r0 = F8(_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)));
  r1 = F8(_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)));
  r2 = F8(_mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)));
  r3 = F8(_mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2)));
}

// round_channels, eight lanes.
[[gnu::target("avx2")]] inline I8 round_channels_wide(F8 x) {
  x = F8(_mm256_min_ps(_mm256_max_ps(__m256(x), _mm256_setzero_ps()), _mm256_set1_ps(255)));
  const I8 whole = __builtin_convertvector(x, I8);
  return whole - (x - __builtin_convertvector(whole, F8) >= 0.5f);
}

// Eight elements' looks as two fours, when all eight lie between the same two keys (false otherwise, with
// nothing written): each lane the same operations in the same order as keys_in_lanes and
// shared_pair_looks take, eight at once.
[[gnu::target("avx2")]] inline bool shared_pair_looks_wide(const FxElemDef& d, const FxElem* const* elems,
                                                           const float* ages, std::size_t n,
                                                           const std::array<float, 4>* key_colors, LookLanes& low,
                                                           LookLanes& high) {
  F8 age;
  std::memcpy(&age, ages, sizeof age);
  KeyLanes<F8, I8> k;
  keys_in_lanes(n, age, k);
  if (_mm256_movemask_ps(__m256(k.i == k.i[0])) != 0xFF) return false;
  const F8& f = k.f;
  const auto i = static_cast<std::size_t>(k.i[0]);
  const F8 life{elems[0]->life_msec, elems[1]->life_msec, elems[2]->life_msec, elems[3]->life_msec,
                elems[4]->life_msec, elems[5]->life_msec, elems[6]->life_msec, elems[7]->life_msec};
  const F8 r23{elems[0]->random[23], elems[1]->random[23], elems[2]->random[23], elems[3]->random[23],
               elems[4]->random[23], elems[5]->random[23], elems[6]->random[23], elems[7]->random[23]};
  // Element l's randoms 25 to 28 beside element l + 4's, turned into one random's eight elements a row.
  F8 rows[4];
  for (std::size_t l = 0; l < 4; ++l) {
    const __m128 low_row = _mm_loadu_ps(&elems[l]->random[25]), high_row = _mm_loadu_ps(&elems[l + 4]->random[25]);
    rows[l] = F8(_mm256_set_m128(high_row, low_row));
  }
  transpose_halves(rows[0], rows[1], rows[2], rows[3]);
  PairLooks<F8> v;
  pair_looks(d, i, f, life, r23, rows, key_colors, v);
  I8 channels[4];
  for (std::size_t c = 0; c < 4; ++c) channels[c] = round_channels_wide(v.channels[c]);
  const I8 color = channels[2] | (channels[1] << 8) | (channels[0] << 16) | (channels[3] << 24);
  const F8 &width = v.width, &height = v.height, &scale = v.scale, &rotation = v.rotation;
  low = {__builtin_shufflevector(width, width, 0, 1, 2, 3), __builtin_shufflevector(height, height, 0, 1, 2, 3),
         __builtin_shufflevector(scale, scale, 0, 1, 2, 3), __builtin_shufflevector(rotation, rotation, 0, 1, 2, 3),
         __builtin_shufflevector(color, color, 0, 1, 2, 3)};
  high = {__builtin_shufflevector(width, width, 4, 5, 6, 7), __builtin_shufflevector(height, height, 4, 5, 6, 7),
          __builtin_shufflevector(scale, scale, 4, 5, 6, 7), __builtin_shufflevector(rotation, rotation, 4, 5, 6, 7),
          __builtin_shufflevector(color, color, 4, 5, 6, 7)};
  return true;
}
#endif

// The looks of `count` elements of `d` at their ages (each already held to [0, 0.999999]), handed four
// at a time to `lanes` (a LookLanes and the first element's place) where four lie between the same two
// keys, and one at a time to `single` (an FxVis and its place) otherwise; `key_colors` are the
// definition's from widen_key_colors.
template <class Lanes, class Single>
[[gnu::always_inline]] inline void each_look(const FxElemDef& d, const FxElem* const* elems, const float* ages,
                                             std::size_t count, const std::array<float, 4>* key_colors,
                                             Lanes&& lanes, Single&& single) {
  const std::size_t n = d.vis_samples ? d.vis_samples->size() : 0;
  std::size_t e = 0;
  if (n >= 2 && n <= kMostLaneKeys) {
#if defined(__x86_64__)
    const bool wide = has_wide_lanes();
#endif
    for (; e + 4 <= count; e += 4) {
#if defined(__x86_64__)
      LookLanes low, high;
      if (wide && e + 8 <= count && shared_pair_looks_wide(d, elems + e, ages + e, n, key_colors, low, high)) {
        lanes(low, e);
        lanes(high, e + 4);
        e += 4;
        continue;
      }
#endif
      F4 age;
      std::memcpy(&age, ages + e, sizeof age);
      const F4 life{elems[e]->life_msec, elems[e + 1]->life_msec, elems[e + 2]->life_msec, elems[e + 3]->life_msec};
      KeyLanes<F4, I4> k;
      keys_in_lanes(n, age, k);
      // Elements side by side in a list were born near one another, so nearly always all four lie
      // between the same two keys; the others take their keys one at a time.
      if (every_lane(k.i == k.i[0])) {
        lanes(shared_pair_looks(d, elems + e, static_cast<std::size_t>(k.i[0]), k.f, life, key_colors), e);
      } else {
        for (std::size_t l = 0; l < 4; ++l) single(vis_at(d, *elems[e + l], ages[e + l], key_colors), e + l);
      }
    }
  }
  for (; e < count; ++e) single(vis_at(d, *elems[e], ages[e], key_colors), e);
}

// The looks of `count` elements, one FxVis each, into `out`.
inline void looks_at(const FxElemDef& d, const FxElem* const* elems, const float* ages, std::size_t count,
                     const std::array<float, 4>* key_colors, FxVis* out) {
  each_look(
      d, elems, ages, count, key_colors,
      [&](const LookLanes& v, std::size_t at) {
        for (std::size_t l = 0; l < 4; ++l) {
          out[at + l] = {v.width[l], v.height[l], static_cast<std::uint32_t>(v.color[l]), v.scale[l], v.rotation[l]};
        }
      },
      [&](const FxVis& vis, std::size_t at) { out[at] = vis; });
}

// The looks of `count` elements as rows of each value (the scale is left out).
struct LookRows {
  float* width;
  float* height;
  std::uint32_t* color;
  float* rotation;
};
inline void look_rows(const FxElemDef& d, const FxElem* const* elems, const float* ages, std::size_t count,
                      const std::array<float, 4>* key_colors, const LookRows& out) {
  each_look(
      d, elems, ages, count, key_colors,
      [&](const LookLanes& v, std::size_t at) {
        std::memcpy(out.width + at, &v.width, sizeof(F4));
        std::memcpy(out.height + at, &v.height, sizeof(F4));
        std::memcpy(out.color + at, &v.color, sizeof(I4));
        std::memcpy(out.rotation + at, &v.rotation, sizeof(F4));
      },
      [&](const FxVis& vis, std::size_t at) {
        out.width[at] = vis.width;
        out.height[at] = vis.height;
        out.color[at] = vis.color;
        out.rotation[at] = vis.rotation;
      });
}

}  // namespace fx::detail
