// Decals projected onto the map's render geometry: a decal's box (half extents along its two tangent axes,
// a small depth along its normal) picks the world surfaces and static-model triangles around it whose
// material takes marks, keeps the triangles that face the decal, clips them to the box and fans the rest
// into world vertices lifted just off the surface. A decal is projected once and the result kept by its
// owner while the decal lives. Only the client uses it.
//
//   decal::Scratch scratch;                                        // kept: a projection reuses its lists
//   const decal::DecalBatch batch = decal::project(world, draw, scratch);
//
// Triangles, of world surfaces and of models as world_query::model_triangle gives them, list their corners
// clockwise seen from their front, as the renderer draws them; the projected triangles wind the same way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "assets/zone/material.h"
#include "fx/draw.h"
#include "render/skin/dynamic.h"

namespace decal {

using fx::Vec3;
using Corners = std::array<Vec3, 3>;

// A material that takes no marks has bit 2 of its game flags or of its state flags set.
inline constexpr std::uint8_t kNoMarksFlag = 0x4;
// Projected points are lifted this far along the decal's normal.
inline constexpr float kLift = 0.1f;
// The search box reaches this far past the decal's larger half extent.
inline constexpr float kSearchMargin = 16;

// Whether triangles of this material may take a decal whose material has `surface_type_bits`: the material
// is there, carries no kNoMarksFlag and holds every one of the bits (so 0 asks for no surface type).
bool takes_marks(const assets::zone::Material* material, std::uint32_t surface_type_bits);

// The corners of every triangle of the surface's index range (indices counting from its first vertex),
// appended to `out`. A triangle whose indices lie past the index data, or whose vertices lie past the
// vertex data, is skipped: the world keeps its surfaces' ranges as read.
void surface_triangles(const assets::zone::GfxWorld& world, const assets::zone::DrawSurface& surface,
                       std::vector<Corners>& out);

// The triangles of the world's drawn surfaces, as surface_triangles gives them, appended to `out`: of the
// surfaces whose bounds overlap the box, bounds included, and whose material takes marks of
// `surface_type_bits`. The one gathering of world geometry around a point: the projection and the effects
// self-test's floor search and mark check go through it.
void world_triangles(const assets::zone::GfxWorld& world, const Vec3& mins, const Vec3& maxs,
                     std::uint32_t surface_type_bits, std::vector<Corners>& out);

// A static model's box as the world's per-model box list holds it (minimum and maximum point).
std::pair<Vec3, Vec3> static_model_box(const assets::zone::StaticModelEntry& entry);

// The triangles of the map's static models, appended to `out`: of the models (as many as the shorter of the
// world's per-model box list and its placed models) whose listed box overlaps the query box, bounds included,
// and which have a model, the first level's surfaces whose material takes marks of `surface_type_bits`.
// A surface whose index lies past the model's surface or material list is skipped. The triangles come in
// world space as world_query::model_triangle gives them: clockwise seen from their front, the model's own
// order turned round; a caller that needs the model's order turns them back.
void gather_model_triangles(const assets::zone::GfxWorld& world, const Vec3& mins, const Vec3& maxs,
                            std::uint32_t surface_type_bits, std::vector<Corners>& out);

// The polygon clipped to n·p − d ≤ 0 into `out` (emptied first, room for one point more than the input):
// points on or inside stay in order, and each edge whose ends lie strictly on opposite sides adds its
// crossing point p·(1 − s) + q·s, s = r / (r − t) for the ends' signed distances r and t. A point lying on
// the plane is kept once, never doubled by a crossing.
void clip_polygon(std::span<const Vec3> points, const Vec3& n, float d, std::vector<Vec3>& out);

// The same clip into a new list of points.
std::vector<Vec3> clip_polygon(std::span<const Vec3> points, const Vec3& n, float d);

// A projected decal: the material it draws with and its triangles as world vertices (none when nothing
// was left).
struct DecalBatch {
  std::shared_ptr<const assets::zone::Material> material;
  std::vector<render::DynamicVertex> vertices;
};

// Working lists of a projection, kept by the caller for their storage.
struct Scratch {
  std::vector<Corners> triangles;
  std::vector<Vec3> polygon, clipped;
};

// The decal's frame: n its normal ((0, 0, 1) when it has none), t its tangent made square to n (from
// (1, 0, 0) × n, then (0, 1, 0), when it has none), s = t × n. Without a tangent, decal_frame(normal, {}) is
// the mark axes of a surface of that normal: the frame the effects self-test clips a test mark's box in.
struct Frame {
  Vec3 n{}, t{}, s{};
};
Frame decal_frame(const Vec3& normal, const Vec3& tangent);

DecalBatch project(const assets::zone::GfxWorld& world, const fx::FxDecalDraw& decal, Scratch& scratch);

}  // namespace decal
