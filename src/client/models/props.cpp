#include "client/models/props.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace props {
namespace {

struct Placement {
  Vec3 position;
  std::array<Vec3, 3> axes;
};

Placement placement_of(const Prop& prop) {
  if (prop.body == nullptr) return {prop.position, prop.axes};
  const fx::Axes axes = fx::body_axes(*prop.body);
  return {fx::body_point_to_world(*prop.body), {axes[0], axes[1], axes[2]}};
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

constexpr double kDegrees = 180.0 / std::numbers::pi;

}  // namespace

Bounds world_bounds(const Prop& prop) {
  const auto [position, axes] = placement_of(prop);
  const auto& [forward, right, up] = axes;
  Bounds box{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
             {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
              std::numeric_limits<float>::lowest()}};
  for (const float x : {prop.mins[0], prop.maxs[0]}) {
    for (const float y : {prop.mins[1], prop.maxs[1]}) {
      for (const float z : {prop.mins[2], prop.maxs[2]}) {
        for (std::size_t i = 0; i < 3; ++i) {
          const float c = position[i] + forward[i] * x - right[i] * y + up[i] * z;
          box.min[i] = std::min(box.min[i], c);
          box.max[i] = std::max(box.max[i], c);
        }
      }
    }
  }
  return box;
}

models::ModelPart draw_record(const Prop& prop) {
  const auto [position, axes] = placement_of(prop);
  const auto& [forward, right, up] = axes;
  Vec3 left = cross({0, 0, 1}, forward);
  const float length = std::sqrt(dot(left, left));
  // Straight up or down there is no horizontal left; a fixed one keeps the roll defined.
  left = length > 0 ? Vec3{left[0] / length, left[1] / length, left[2] / length} : Vec3{0, 1, 0};
  const float pitch = static_cast<float>(-std::asin(std::clamp(forward[2], -1.0f, 1.0f)) * kDegrees);
  const float yaw = static_cast<float>(std::atan2(forward[1], forward[0]) * kDegrees);
  const float roll = static_cast<float>(std::atan2(-dot(left, up), dot(cross(forward, left), up)) * kDegrees);
  models::ModelPart part;
  part.model = prop.model;
  part.origin = position;
  part.lighting_origin = position;
  part.angles = {pitch, yaw, roll};
  return part;
}

}  // namespace props
