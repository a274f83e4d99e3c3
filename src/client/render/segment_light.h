// Segment lights: a light spread along a line segment (a laser's glow), drawn with its material. The
// renderer takes them as draw records; a degenerate segment or radius gives none. Only the client uses it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "assets/zone/material.h"
#include "sim/cm/vec3.h"

namespace render {

inline constexpr float kMinSegmentLengthSquared = 0.0001f;
inline constexpr float kMinSegmentLightRadius = 0.001f;

struct SegmentLightDraw {
  std::shared_ptr<const assets::zone::Material> material;
  sim::Vec3 start{};
  sim::Vec3 end{};
  float radius = 0;
  std::uint32_t color = 0;
};

// None when the segment's squared length is below 0.0001 or the radius below 0.001; a length or radius that
// is not a number gives none too.
std::optional<SegmentLightDraw> segment_light_draw(std::shared_ptr<const assets::zone::Material> material,
                                                   const sim::Vec3& start, const sim::Vec3& end, float radius,
                                                   std::uint32_t color);

}  // namespace render
