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
#include "client/look/beams.h"
#include "client/render/segment_light.h"
#include "sim/cm/vec3.h"

namespace look {

// The light of one beam, or none when its segment or radius is degenerate.
std::optional<render::SegmentLightDraw> beam_light(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, const LaserBeam& beam);

// The lights of the beams that cast one, in beam order.
std::vector<render::SegmentLightDraw> laser_lights(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, std::span<const LaserBeam> beams);

}  // namespace look
