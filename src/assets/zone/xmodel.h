// A model as the fastfile holds it: shared, reference-counted and never changed after loading. Only the
// collision facts live here so far (what static props in the collision world read); the model reader
// fills them and adds the skeleton, surfaces and level-of-detail members beside them.
#pragma once

#include <array>
#include <cstdint>

#include "assets/zone/stream.h"

namespace assets::zone {

// One collision triangle of a model, in the model's frame: its plane (normal, distance) and two edge
// planes (a, b, c, w) scaled so that a point inside the triangle gives values from 0 to 1 that sum to at
// most 1.
struct CollisionTri {
  std::array<float, 4> plane{};
  std::array<float, 4> svec{};
  std::array<float, 4> tvec{};
};

struct CollisionSurface {
  SharedArray<CollisionTri> tris;
  std::array<float, 3> mins{};
  std::array<float, 3> maxs{};
  std::int32_t bone_index = 0;
  std::int32_t contents = 0;
  std::int32_t surface_flags = 0;
};

struct XModel {
  SharedText name;
  SharedArray<CollisionSurface> coll_surfs;
  // Content flags of the model's collision.
  std::int32_t contents = 0;
  // The level of detail used for collision; a model whose value is negative does not collide.
  std::int16_t coll_lod = 0;
};

}  // namespace assets::zone
