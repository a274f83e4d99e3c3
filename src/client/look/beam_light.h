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
#include "render/skin/dynamic.h"
#include "sim/cm/vec3.h"

namespace look {

// The light of one beam, or none when its segment or radius is degenerate.
std::optional<render::SegmentLightDraw> beam_light(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, const LaserBeam& beam);

// The lights of the beams that cast one, in beam order.
std::vector<render::SegmentLightDraw> laser_lights(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, std::span<const LaserBeam> beams);

// What the renderer adds over the scene for one light: a square of its material facing the camera, centred
// where the segment ends (where the beam strikes) and reaching the radius from it, in the light's colour.
// Only the end is drawn: the light brightens what it strikes, not the air it runs through, and seen along
// its own beam (a sight at the eye) the segment has no breadth of its own. None when the end is at the
// camera or not a number.
std::optional<render::DynamicMesh> segment_light_mesh(const render::SegmentLightDraw& light, const sim::Vec3& camera);

}  // namespace look
