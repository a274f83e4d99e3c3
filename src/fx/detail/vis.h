// The keyed curves of an element's look, shared by the sprites and the ribbons: built into each caller.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fx/draw.h"
#include "fx/elem_flags.h"
#include "fx/spawn.h"

namespace fx::detail {

// Keys i and i + 1 with the blend fraction f at age a of n keys.
struct KeyPair {
  std::size_t i = 0;
  float f = 0;
};
inline KeyPair keys_at(std::size_t n, float age) {
  const float s = age * static_cast<float>(n - 1);
  std::size_t i = 0;
  if (s >= 1 && s < 0x1p31f) {
    // Truncation is the floor for these, without the library call that std::floor is on the baseline
    // instruction set (it runs for every drawn element and every motion sub-step).
    i = std::min(n - 2, static_cast<std::size_t>(static_cast<std::int32_t>(s)));
  } else if (!(s < 1)) {
    const float fl = std::floor(s);
    i = fl <= 0 ? 0 : std::min(n - 2, static_cast<std::size_t>(fl));
  }
  return {i, s - static_cast<float>(i)};
}

// Four floats or integers in one register: the colour's channels are worked out side by side.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using B4 = std::uint8_t __attribute__((vector_size(4)));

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
  x = x > 0 ? x : F4{};
  x = x < 255 ? x : F4{} + 255;
  const I4 whole = __builtin_convertvector(x, I4);
  // A true comparison is -1 in every bit.
  return whole - (x - __builtin_convertvector(whole, F4) >= 0.5f);
}

// What fx::vis_state gives, built into its callers: a look returned through memory is read back in wide
// pieces before its narrow stores have landed, which stalls every element drawn.
[[gnu::always_inline]] inline FxVis vis_at(const FxElemDef& d, const FxElem& e, float age) {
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
  const auto color_key = [&](const assets::zone::VisSample& s) {
    return widen(s.amplitude.color) * r23 + widen(s.base.color) * s23;
  };
  const std::uint32_t bgra = narrow(round_channels(color_key(k0) * g + color_key(k1) * f));
  FxVis vis;
  // Packed red lowest, then green, blue, alpha: the stored first and third bytes change places.
  vis.color = (bgra & 0xFF00FF00u) | (bgra >> 16 & 0xFFu) | (bgra & 0xFFu) << 16;
  // Width, height, scale and the rotation's rate, each from its own random.
  const float r25 = e.random[25];
  const F4 randoms{e.random[26], e.random[27], e.random[28], r25};
  const auto shape_key = [&](const assets::zone::VisSample& s) {
    return F4{s.base.size[0], s.base.size[1], s.base.scale, s.base.rotation_delta} +
           F4{s.amplitude.size[0], s.amplitude.size[1], s.amplitude.scale, s.amplitude.rotation_delta} * randoms;
  };
  const F4 shape0 = shape_key(k0), shape1 = shape_key(k1);
  const F4 shape = shape0 * g + shape1 * f;
  vis.width = shape[0];
  vis.height = (static_cast<std::uint32_t>(d.flags) & elem_flag::kOwnHeight) ? shape[1] : vis.width;
  vis.scale = shape[2];
  const float total = k0.base.rotation_total + k0.amplitude.rotation_total * r25;
  const float delta0 = shape0[3];
  const float delta1 = shape1[3];
  vis.rotation = (total + delta0 * (f - f * f / 2) + delta1 * (f * f / 2)) * e.life_msec +
                 at(d.initial_rotation, r23);
  return vis;
}

}  // namespace fx::detail
