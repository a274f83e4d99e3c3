// The lights laser beams cast: a short glowing segment along each beam, starting a little way out from its
// source, with a radius that grows with the distance from the view so that far beams still show. The world
// presentation step builds the beams; the renderer draws the records. Only the client uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/material.h"
#include "client/render/segment_light.h"
#include "sim/cm/vec3.h"

namespace look {

// One laser beam as the world presentation step builds it.
struct Beam {
  sim::Vec3 start{};
  sim::Vec3 end{};
  sim::Vec3 direction{};  // unit
  float length = 0;
  std::uint8_t alpha = 0;
  bool marked = false;
};

// The light of one beam, or none when its segment or radius is degenerate.
std::optional<render::SegmentLightDraw> beam_light(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, const Beam& beam);

// The lights of the beams that cast one, in beam order.
std::vector<render::SegmentLightDraw> laser_lights(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, std::span<const Beam> beams);

}  // namespace look
