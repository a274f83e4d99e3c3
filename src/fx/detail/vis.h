// The keyed curves of an element's look, its atlas frame and its velocity, shared by the sprites, the ribbons
// and the motion: built into each caller.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fx/draw.h"
#include "fx/elem_flags.h"
#include "fx/spawn.h"
#include "fx/vec.h"
#include "util/saturate.h"

namespace fx::detail {

// Keys i and i + 1 with the blend fraction f at age a of n keys, n at least 2.
struct KeyPair {
  std::size_t i = 0;
  float f = 0;
};
// The last key's place, n - 1, for n from 2 to a list's size: converted as a signed count it is the same
// float, without the steps an unsigned 64-bit conversion takes (once for every drawn element and sub-step).
inline float last_key(std::size_t n) { return static_cast<float>(static_cast<std::int64_t>(n - 1)); }
inline KeyPair keys_at(std::size_t n, float age) {
  const float s = age * last_key(n);
  std::size_t i = 0;
  if (s >= 1 && s < 0x1p31f) {
    // Truncation is the floor for these, without the library call that std::floor is on the baseline
    // instruction set (it runs for every drawn element and every motion sub-step).
    i = std::min(n - 2, static_cast<std::size_t>(static_cast<std::int32_t>(s)));
  } else if (s >= 0x1p31f) {
    i = n - 2;  // past the last key; an infinite age too (a NaN one stays at the first)
  }
  return {i, s - static_cast<float>(i)};
}

// Four floats or integers in one register: the colour's channels are worked out side by side.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using B4 = std::uint8_t __attribute__((vector_size(4)));

// Whether every lane, or any, of a comparison's result holds.
inline bool every_lane(I4 holds) {
#if defined(__SSE2__)
  return _mm_movemask_ps(__m128(holds)) == 0xF;
#else
  return (holds[0] & holds[1] & holds[2] & holds[3]) != 0;
#endif
}
inline bool any_lane(I4 holds) {
#if defined(__SSE2__)
  return _mm_movemask_ps(__m128(holds)) != 0;
#else
  return (holds[0] | holds[1] | holds[2] | holds[3]) != 0;
#endif
}

// A colour's four bytes as four floats, in their stored order.
inline F4 widen(const std::array<std::uint8_t, 4>& color) {
#if defined(__SSE2__)
  // Spelled out: the compiler's own conversion of byte vectors goes one lane at a time.
  std::int32_t word = 0;
  std::memcpy(&word, color.data(), sizeof word);
  const __m128i zero = _mm_setzero_si128();
  return F4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero)));
#else
  B4 bytes;
  std::memcpy(&bytes, color.data(), sizeof bytes);
  return __builtin_convertvector(bytes, F4);
#endif
}

// Four channels of 0 to 255 as one word, the first lowest.
inline std::uint32_t narrow(I4 channels) {
#if defined(__SSE2__)
  const __m128i words = __m128i(channels);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, words), words)));
#else
  const B4 bytes = __builtin_convertvector(channels, B4);
  std::uint32_t word = 0;
  std::memcpy(&word, &bytes, sizeof word);
  return word;
#endif
}

// Nearest integer, halves away from zero, held to [0, 255] (NaN to 0); what std::round gives, lane by
// lane, without the call or a branch.
inline I4 round_channels(F4 x) {
#if defined(__SSE2__)
  // The larger or smaller of two lanes, the second where either is NaN: the selections below in one
  // instruction each.
  x = F4(_mm_min_ps(_mm_max_ps(__m128(x), _mm_setzero_ps()), _mm_set1_ps(255)));
#else
  x = x > 0 ? x : F4{};
  x = x < 255 ? x : F4{} + 255;
#endif
  const I4 whole = __builtin_convertvector(x, I4);
  // A true comparison is -1 in every bit.
  return whole - (x - __builtin_convertvector(whole, F4) >= 0.5f);
}

// A key's rotation total, width, height and scale as four lanes, in one load.
inline F4 lanes_from_total(const assets::zone::VisState& s) {
  using assets::zone::VisState;
  static_assert(offsetof(VisState, size) == offsetof(VisState, rotation_total) + 4 &&
                    offsetof(VisState, scale) == offsetof(VisState, size) + 8,
                "the rotation total, the size and the scale lie side by side");
  F4 lanes;
  std::memcpy(&lanes, reinterpret_cast<const unsigned char*>(&s) + offsetof(VisState, rotation_total), sizeof lanes);
  return lanes;
}

// A definition's look keys' colours as floats, two rows a key (amplitude, then base), worked out once for
// all the elements drawn with it.
inline void widen_key_colors(const FxElemDef& d, std::vector<std::array<float, 4>>& rows) {
  const std::size_t n = d.vis_samples ? d.vis_samples->size() : 0;
  rows.resize(2 * n);
  for (std::size_t k = 0; k < n; ++k) {
    const F4 amplitude = widen((*d.vis_samples)[k].amplitude.color), base = widen((*d.vis_samples)[k].base.color);
    std::memcpy(rows[2 * k].data(), &amplitude, sizeof amplitude);
    std::memcpy(rows[2 * k + 1].data(), &base, sizeof base);
  }
}

// What fx::vis_state gives, built into its callers: a look returned through memory is read back in wide
// loads before its narrow stores have landed, which stalls every element drawn. `key_colors` are the
// definition's from widen_key_colors, or null to widen them here.
[[gnu::always_inline]] inline FxVis vis_at(const FxElemDef& d, const FxElem& e, float age,
                                           const std::array<float, 4>* key_colors = nullptr) {
  const std::size_t n = d.vis_samples ? d.vis_samples->size() : 0;
  if (n < 2) return {};
  const KeyPair k = keys_at(n, age);
  const assets::zone::VisSample& k0 = (*d.vis_samples)[k.i];
  const assets::zone::VisSample& k1 = (*d.vis_samples)[k.i + 1];
  const float f = k.f;
  const float g = 1 - f;
  const float r23 = e.random[23];
  const float s23 = 1 - r23;
  // Four lanes at once, each lane the same operations in the same order as one value alone would take,
  // so every result is what the plain sum of each channel or size gives. The channels stay in their stored
  // order (blue, green, red, alpha) until they are packed.
  F4 amplitude0, base0, amplitude1, base1;
  if (key_colors) {
    std::memcpy(&amplitude0, key_colors[2 * k.i].data(), sizeof(F4));
    std::memcpy(&base0, key_colors[2 * k.i + 1].data(), sizeof(F4));
    std::memcpy(&amplitude1, key_colors[2 * k.i + 2].data(), sizeof(F4));
    std::memcpy(&base1, key_colors[2 * k.i + 3].data(), sizeof(F4));
  } else {
    amplitude0 = widen(k0.amplitude.color), base0 = widen(k0.base.color);
    amplitude1 = widen(k1.amplitude.color), base1 = widen(k1.base.color);
  }
  const F4 color0 = amplitude0 * r23 + base0 * s23, color1 = amplitude1 * r23 + base1 * s23;
  const I4 bgra = round_channels(color0 * g + color1 * f);
  FxVis vis;
  // Packed red lowest, then green, blue, alpha: the stored first and third channels change places.
#if defined(__SSE2__)
  vis.color = narrow(I4(_mm_shuffle_epi32(__m128i(bgra), _MM_SHUFFLE(3, 0, 1, 2))));
#else
  vis.color = narrow(I4{bgra[2], bgra[1], bgra[0], bgra[3]});
#endif
  // The rotation so far, width, height and scale, each from its own random: the four lie side by side in a
  // key, as their randoms do in the element, so each key is two loads, a product and a sum.
  const float r25 = e.random[25];
  F4 randoms;
  std::memcpy(&randoms, &e.random[25], sizeof randoms);
  const auto shape_key = [&](const assets::zone::VisSample& s) {
    return lanes_from_total(s.base) + lanes_from_total(s.amplitude) * randoms;
  };
  const F4 shape0 = shape_key(k0), shape1 = shape_key(k1);
  const F4 shape = shape0 * g + shape1 * f;
  vis.width = shape[1];
  vis.height = (static_cast<std::uint32_t>(d.flags) & elem_flag::kOwnHeight) ? shape[2] : vis.width;
  vis.scale = shape[3];
  const float total = shape0[0];
  const float delta0 = k0.base.rotation_delta + k0.amplitude.rotation_delta * r25;
  const float delta1 = k1.base.rotation_delta + k1.amplitude.rotation_delta * r25;
  vis.rotation = (total + delta0 * (f - f * f / 2) + delta1 * (f * f / 2)) * e.life_msec +
                 at(d.initial_rotation, r23);
  return vis;
}

// What an element's atlas frame takes from its definition alone: worked out once for all the elements
// drawn with one definition.
struct AtlasGrid {
  std::int32_t entries = 0;
  std::uint32_t count = 0;
  std::uint32_t mode = 0;
  std::uint32_t first = 0;
  std::int64_t per_second = 0;
  // The frame a playing-once atlas stops before, as the loop count times the frame count.
  std::uint64_t stop = 0;
  std::uint32_t column_bits = 0;
  std::uint32_t columns = 0;
  float column_step = 1;
  float row_step = 1;
};

inline AtlasGrid atlas_grid(const FxElemDef& d) {
  AtlasGrid g;
  g.entries = d.atlas_entry_count;
  if (g.entries < 2) return g;
  const auto& atlas = d.atlas;
  g.count = static_cast<std::uint32_t>(g.entries);
  g.mode = atlas[0];
  g.first = atlas[1];
  g.per_second = atlas[2];
  g.stop = std::uint64_t{atlas[3]} * g.count;
  // Shifts of 32 or more have no meaning; the widest grid is 2^31 on a side.
  g.column_bits = std::min<std::uint32_t>(atlas[4], 31);
  const std::uint32_t row_bits = std::min<std::uint32_t>(atlas[5], 31);
  g.columns = 1u << g.column_bits;
  // A power of two's reciprocal is exact, so a product by it is the quotient to the bit; 2^-k is the float
  // of exponent -k and no fraction (k is at most 31, far from the smallest normal float).
  const auto reciprocal = [](std::uint32_t k) { return std::bit_cast<float>((127u - k) << 23); };
  g.column_step = reciprocal(g.column_bits);
  g.row_step = reciprocal(row_bits);
  return g;
}

// The element's atlas frame in its definition's grid (u_lo, v_lo, u_hi, v_hi), built into the sprite
// builder. Put together in registers: four values stored one at a time and read back whole would wait for
// each store to land, once for every sprite drawn.
[[gnu::always_inline]] inline F4 frame_in(const AtlasGrid& g, const FxElem& e, float age, std::int32_t age_msec) {
  if (g.entries < 2) return F4{0, 0, 1, 1};
  const std::uint32_t count = g.count;
  std::uint32_t frame = 0;
  switch (g.mode & 3) {
    case 0:
      frame = g.first;
      break;
    case 1:
      frame = static_cast<std::uint32_t>(std::max(util::saturating_int(static_cast<float>(g.entries) * e.random[22]), 0));
      break;
    default:
      frame = static_cast<std::uint32_t>(e.serial) & (count - 1);
      break;
  }
  if (g.mode & 4) {
    frame += static_cast<std::uint32_t>(std::max(util::saturating_int(static_cast<float>(g.entries) * age), 0));
  } else {
    frame += static_cast<std::uint32_t>(g.per_second * std::max(age_msec, 0) / 1000);
  }
  if ((g.mode & 8) && std::uint64_t{frame} >= g.stop) frame = count - 1;
  frame &= count - 1;
  const float u_lo = static_cast<float>(frame & (g.columns - 1)) * g.column_step;
  const float v_lo = static_cast<float>(frame >> g.column_bits) * g.row_step;
  return F4{u_lo, v_lo, u_lo + g.column_step, v_lo + g.row_step};
}

// What fx::atlas_frame gives.
inline std::array<float, 4> frame_at(const FxElemDef& d, const FxElem& e, float age, std::int32_t age_msec) {
  const F4 frame = frame_in(atlas_grid(d), e, age, age_msec);
  return {frame[0], frame[1], frame[2], frame[3]};
}

// What fx::vel_at gives, built into the motion's sub-steps: a call for each costs more than its work.
[[gnu::always_inline]] inline Vec3 velocity_at(const FxElemDef& d, const FxElem& e, float age) {
  const std::size_t n = d.vel_samples ? d.vel_samples->size() : 0;
  if (n < 2) return {};
  const std::uint32_t flags = static_cast<std::uint32_t>(d.flags);
  if (!(flags & (elem_flag::kLocalVelocity | elem_flag::kWorldVelocity))) return {};
  const KeyPair k = detail::keys_at(n, age);
  const float w1 = k.f * last_key(n);
  const float w0 = last_key(n) - w1;
  const auto value = [&](const assets::zone::Range<assets::zone::Vec3f>& r) {
    return Vec3{r.base[0] + r.amplitude[0] * e.random[0], r.base[1] + r.amplitude[1] * e.random[1],
                r.base[2] + r.amplitude[2] * e.random[2]};
  };
  const assets::zone::VelSample& k0 = (*d.vel_samples)[k.i];
  const assets::zone::VelSample& k1 = (*d.vel_samples)[k.i + 1];
  Vec3 v{};
  if (flags & elem_flag::kWorldVelocity) {
    v = (w0 * value(k0.world.velocity) + w1 * value(k1.world.velocity)) * 1000.0f;
  }
  if (flags & elem_flag::kLocalVelocity) {
    const Vec3 local = (w0 * value(k0.local.velocity) + w1 * value(k1.local.velocity)) * 1000.0f;
    v += local[0] * e.axes[0] + local[1] * e.axes[1] + local[2] * e.axes[2];
  }
  return v;
}

}  // namespace fx::detail
