// Geometry of the self-test's marks: the static-model triangles of the render world that a mark inside a
// box may land on (the marks are clipped by the decals' own `decal::clip_polygon`). Only the client uses it.
//
//   const auto triangles = fx_selftest::static_model_triangles(world, mins, maxs, 0);  // any surface type
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "fx/vec.h"

namespace fx_selftest {

using Triangle = std::array<fx::Vec3, 3>;

// World-space triangles of the static models whose bounds overlap the box (touching counts), from the
// surfaces of their first level of detail whose material takes marks (neither its game flags nor its state
// flags carry bit 4) and whose surface-type bits hold every bit of `mask`; a mask of 0 asks for none.
std::vector<Triangle> static_model_triangles(const assets::zone::GfxWorld& world, const fx::Vec3& mins,
                                             const fx::Vec3& maxs, std::uint32_t mask);

}  // namespace fx_selftest
