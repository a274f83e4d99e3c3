// Thin light geometry built as camera-facing quads in world space: laser sights (shown while the local
// player looks through night-vision goggles) and bullet tracers, ribbons that twist once around their line
// every eight pieces. The client game state finds the beams, the effects pass the tracers; the renderer
// draws the lists.
//
//   const look::LaserBeam beam = look::laser_beam(tag_origin, forward, trace.fraction, trace.contents);
//   if (auto list = look::laser_quads(laser_material, beams, camera)) scene.meshes.push_back(*std::move(list));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/material.h"
#include "client/input/cvar.h"
#include "render/skin/dynamic.h"
#include "sim/cm/vec3.h"

namespace look {

// How far a laser reaches.
inline constexpr float kLaserRange = 1500.0f;
// What a laser that hits these contents marks.
inline constexpr std::uint32_t kLaserHitContents = 0x2004000;

struct LaserBeam {
  sim::Vec3 start{};
  sim::Vec3 end{};
  sim::Vec3 direction{};  // unit
  float length = 0;
  std::uint8_t alpha = 0;  // at the end
  bool hit = false;
};

LaserBeam laser_beam(const sim::Vec3& tag_origin, const sim::Vec3& direction, float trace_fraction,
                     std::uint32_t hit_contents);

struct TracerSegment {
  sim::Vec3 start{};
  sim::Vec3 end{};
};

struct TracerSettings {
  float scale = 1;
  float min_distance = 0;
  float distance_range = 0;
};

// One quad a beam, narrow at its source and wider the farther its end is from the camera, fading to the
// beam's alpha; none when no beam gives a quad.
std::optional<render::DynamicMesh> laser_quads(const std::shared_ptr<const assets::zone::Material>& material,
                                               std::span<const LaserBeam> beams, const sim::Vec3& camera);
// A ribbon a segment, one piece per 12.5 units; none when no segment gives one.
std::optional<render::DynamicMesh> tracer_quads(const std::shared_ptr<const assets::zone::Material>& material,
                                                std::span<const TracerSegment> segments, const sim::Vec3& camera,
                                                const TracerSettings& settings);
// The same ribbons appended to `vertices`, for a caller that keeps its list from frame to frame.
void append_tracer_quads(std::span<const TracerSegment> segments, const sim::Vec3& camera,
                         const TracerSettings& settings, std::vector<render::DynamicVertex>& vertices);

// `clientSideEffects`: on unless it is a number equal to zero.
bool client_side_effects(const input::DvarTable& dvars);

}  // namespace look
