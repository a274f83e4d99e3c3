// Clamps that also hold for values that are not numbers, for what reaches the mixer from outside data (an
// alias's volume, pitch, start point or position): a damaged value gives the quiet end of the range, so it
// can neither hold a voice for ever nor make it loud. Client only.
#pragma once

#include <array>
#include <limits>

namespace audio {

// `lo` for NaN and anything below it.
inline float at_least(float value, float lo) { return value >= lo ? value : lo; }
// 0 for NaN and negatives; an infinite volume is damaged too, and silent.
inline float non_negative(float value) { return value >= 0 && value < std::numeric_limits<float>::infinity() ? value : 0; }
// [0, 1]; NaN gives 0.
inline float clamp_unit(float value) { return value >= 0 ? (value <= 1 ? value : 1) : 0; }

inline float squared_distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace audio
