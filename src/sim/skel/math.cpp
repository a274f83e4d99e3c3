#include "sim/skel/math.h"

#include <cmath>

#include "util/ascii.h"

namespace sim::skel {

Quat angles_to_quat(const std::array<float, 3>& angles) {
  constexpr double kHalfDegree = 3.14159265358979323846 / 360.0;
  // Sines and cosines in double precision, each rounded once.
  const auto sin_half = [&](float a) { return static_cast<float>(std::sin(a * kHalfDegree)); };
  const auto cos_half = [&](float a) { return static_cast<float>(std::cos(a * kHalfDegree)); };
  const float sp = sin_half(angles[0]), cp = cos_half(angles[0]);
  const float sy = sin_half(angles[1]), cy = cos_half(angles[1]);
  const float sr = sin_half(angles[2]), cr = cos_half(angles[2]);
  return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
          cr * cp * cy + sr * sp * sy};
}

std::uint8_t bone_index_by_name(std::span<const std::string_view> bone_names, std::string_view name) {
  const std::size_t count = bone_names.size() < kNoBone ? bone_names.size() : kNoBone;
  for (std::size_t i = 0; i < count; ++i) {
    if (util::iequals(bone_names[i], name)) return static_cast<std::uint8_t>(i);
  }
  return kNoBone;
}

}  // namespace sim::skel
