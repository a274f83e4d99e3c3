// Small helpers of skeletons shared by the pose, animation and view code: the rotation of Euler angles as
// a quaternion, and finding a bone by name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace sim::skel {

// (x, y, z, w)
using Quat = std::array<float, 4>;

inline constexpr std::uint8_t kNoBone = 255;

// Angles in degrees (pitch, yaw, roll): roll about the forward axis first, yaw about the vertical axis last.
Quat angles_to_quat(const std::array<float, 3>& angles);

// The first bone whose name equals the given one ignoring ASCII case, or kNoBone.
std::uint8_t bone_index_by_name(std::span<const std::string_view> bone_names, std::string_view name);

}  // namespace sim::skel
