// Render geometry for a clip map's brushes, laid out as a map compiler draws them: every face of every brush
// (the six axial faces and each cut side, clipped by the brush's other planes; faces cut away to nothing
// are dropped) becomes one draw surface, a triangle fan over 44-byte world vertices, with its clip
// material's render material. One cell holds a box tree of a single node over every surface; the world's
// bounds enclose the brushes. Lights, the sun and the light lists are the caller's to add.
//
//   std::vector<testkit::ZoneWriter::Ref<testkit::ZoneWriter::Material>> materials = ...;  // per clip material
//   testkit::GfxWorldZone world = testkit::brush_world(*clip_map, materials, /*primary_light=*/2);
//   testkit::emit_gfx_world(zw, world);
//
// A world vertex, as the renderer binds it: position (3 × f32) at 0, binormal sign (f32, 1) at 12, colour
// (RGBA8, white) at 16, texture coordinates (2 × f32, one repeat per 128 units, projected along the face's
// main axis) at 20, lightmap coordinates (2 × f32, zero) at 28, normal at 36 and tangent at 40 (each 4 ×
// unorm8, a component c stored as (c + 1) × 127.5 rounded, the fourth byte 255). Triangles list their
// corners clockwise seen from the face's front, and a surface's indices count from its base_vertex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/zone/clipmap.h"
#include "testkit/gfxworld/gfx_world_zone.h"

namespace testkit {

inline constexpr std::uint32_t kWorldVertexSize = 44;
// Units per texture repeat of a world face.
inline constexpr float kWorldTextureScale = 128;

// Every brush of the map. A brush within the bounds of a brush model (1 on) is that model's: its surfaces
// follow the world's, each model's as one run, past the static surface count, in no cell and casting no sun
// shadow. A clip material without an entry in `materials` gives its surfaces no material.
GfxWorldZone brush_world(const assets::zone::Clipmap& map,
                         std::span<const ZoneWriter::Ref<ZoneWriter::Material>> materials,
                         std::uint8_t primary_light);

// For tests reading a world back: the position of world vertex `index` in 44-byte vertex bytes; the
// corners of a surface's triangle `tri` (indices counting from base_vertex); a triangle's front,
// (C − A) × (B − A), not normalised.
ZoneWriter::Vec3 world_vertex_position(std::span<const std::uint8_t> vertices, std::size_t index);
std::array<ZoneWriter::Vec3, 3> world_triangle(std::span<const std::uint8_t> vertices,
                                               std::span<const std::uint16_t> indices, std::uint32_t base_vertex,
                                               std::uint32_t base_index, std::size_t tri);
ZoneWriter::Vec3 triangle_front(const std::array<ZoneWriter::Vec3, 3>& corners);

}  // namespace testkit
