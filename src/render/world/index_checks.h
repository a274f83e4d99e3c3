// The indices a render world stores, checked once when the world loads. The zone reader keeps every index
// as read; here each one is held against the list it names: a portal's target against the cells, a
// surface's vertex and index ranges against the world's lists, its lightmap, probe and light bytes against
// theirs, a box-tree node's surface range and children against the tree, a cell's probe bytes, the
// static models' probe and light bytes, and the lights' surface and model lists. Each bad index is left
// out of what is usable and reported, deduplicated by what it is, as "render world index out of range,
// skipped"; the culling skips the bad tree and portal indices it meets on its own.
//
//   const render::WorldIndexChecks checks = render::check_world_indices(*world.gfx_world, lights.size());
//   if (checks.surfaces[s].geometry) draw(s);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "assets/zone/gfx_world.h"

namespace render {

// What of one draw surface's indices may be followed.
struct SurfaceIndices {
  bool geometry = false;  // base_vertex and base_index + 3 × tri_count lie inside the world's lists
  std::optional<std::uint8_t> lightmap;
  std::optional<std::uint8_t> probe;
  std::optional<std::uint8_t> light;
};

struct StaticModelIndices {
  std::optional<std::uint8_t> probe;
  std::optional<std::uint8_t> light;
};

struct WorldIndexChecks {
  std::vector<SurfaceIndices> surfaces;          // one per draw surface
  std::vector<StaticModelIndices> static_models;  // one per static model
  // Per primary light list of the world: the surfaces and static models it names, bad entries left out.
  std::vector<std::vector<std::uint16_t>> light_surfaces;
  std::vector<std::vector<std::uint16_t>> light_static_models;
  std::size_t bad_count = 0;  // every bad index found
};

// `primary_light_count` is the length of the primary light list the light bytes index.
WorldIndexChecks check_world_indices(const assets::zone::GfxWorld& world, std::size_t primary_light_count);

}  // namespace render
