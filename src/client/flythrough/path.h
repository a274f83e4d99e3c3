// The flythrough camera path: a closed loop out along a nearest-neighbour chain of a map's spawn points
// (raised to eye height, thinned to 160 units apart) and back, flown at 180 units a second while looking
// ahead with a slow wobble. A map with fewer than three usable points gets an elliptical orbit over the
// middle of its bounds instead. All arithmetic is in 32-bit floats, so every run samples the same pictures.
//
//   const flythrough::FlyPath path = flythrough::build_path(spawn_origins, world_bounds);
//   const flythrough::FlyCamera camera = flythrough::camera_at(path, seconds);
#pragma once

#include <array>
#include <span>
#include <vector>

namespace flythrough {

using Vec3 = std::array<float, 3>;

struct FlyPath {
  std::vector<Vec3> points;    // empty: the orbit
  std::vector<float> lengths;  // cumulative, lengths[0] = 0
  std::array<float, 6> bounds{};  // minimum x, y, z, maximum x, y, z
};

struct FlyCamera {
  Vec3 position{};
  float yaw = 0;    // radians
  float pitch = 0;  // radians
};

inline constexpr float kEyeHeight = 56;
inline constexpr float kMinSpacing = 160;
inline constexpr float kSpeed = 180;

FlyPath build_path(std::span<const Vec3> spawn_origins, const std::array<float, 6>& bounds);
// The path must have points.
Vec3 point_at(const FlyPath& path, float seconds);
FlyCamera camera_at(const FlyPath& path, float seconds);

}  // namespace flythrough
