// Constants for SSE2 code that works on two doubles at once. A splatted constant lives in memory as 16
// bytes, so arithmetic reads it as an operand instead of building it in a register on every call.
//
//   const __m128d scaled = _mm_mul_pd(x, util::splat<0.5>());
#pragma once

#include <emmintrin.h>

namespace util {

// Not const: a compiler that sees the value of a constant array rebuilds it in a register after all.
template <double V>
struct SplatLanes {
  alignas(16) static inline double lanes[2] = {V, V};
};

template <double V>
inline __m128d splat() {
  return _mm_load_pd(SplatLanes<V>::lanes);
}

}  // namespace util
